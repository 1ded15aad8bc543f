/*
 * Counts files up to the load's limit; the 1001st call stores an error naming its path, and later
 * calls return false, leaving it unchanged.
 */
#include "queue/source_file_budget.hpp"

namespace zenk::server::queue {

bool SourceFileBudget::take(const std::string& path) {
    if (cut_off_) return false;
    if (opened_ >= kMaxSourceFilesPerLoad) {
        cut_off_ = proto::ZenkError::server(path + ": too many files in one load (limit " +
                                            std::to_string(kMaxSourceFilesPerLoad) + ")");
        return false;
    }
    ++opened_;
    return true;
}

}  // namespace zenk::server::queue
