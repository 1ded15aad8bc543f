// Forward declarations of what the daemon lends its jobs, runs and realtime
// connections by pointer or reference (the service client, the pairing, the
// runner's identity, the journal, the persistent agent), so the headers that
// borrow them stay light.
#pragma once

namespace corvane::api {
class ApiClient;
}

namespace corvane::inbox {

struct InboxConfig;
struct RunnerRealtimeInfo;
class ChatJournal;
class PersistentRunner;

}  // namespace corvane::inbox
