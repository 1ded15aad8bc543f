// The server's executor type, declared for the headers that only pass it on
// by reference (starting a pane's reader or pipe, the state's pipe-pane), so
// that they and the state that includes them need no Asio. In Asio's default
// configuration `any_io_executor` is a class; a unit that includes both this
// and Asio's header fails to compile should that change.
#pragma once

namespace boost::asio {
class any_io_executor;
}  // namespace boost::asio
