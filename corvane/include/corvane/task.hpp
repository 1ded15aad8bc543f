// Task<T>: an asynchronous operation of corvane, a coroutine on the
// program's io_context (a small thread pool). Include only where commands
// and their handlers are declared; this pulls in Asio's coroutine support.
#pragma once

#include <boost/asio/awaitable.hpp>

namespace corvane {

template <class T>
using Task = boost::asio::awaitable<T>;

}  // namespace corvane
