// The language server's answers: one received message in, the messages to
// send back out, in order. It holds the open documents and the session's
// state; reading and writing the stream is the caller's.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "framing.hpp"

namespace veklsp {

class Server {
 public:
  Server();
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // The messages to send for `body`, a message's body as received.
  std::vector<std::string> handle(std::string_view body);
  // The same for a body the server may take (it is read in place, and let
  // go of once read).
  std::vector<std::string> handle(Body&& body);
  // Notes a message read, before it is handled: when it is a
  // $/cancelRequest, a request with the id it names that waits before it
  // (read and not yet handled) is answered as cancelled. A caller that notes
  // messages notes each it reads, in order; a cancellation is forgotten once
  // it is handled.
  void noteCancel(std::string_view body);

  // After an exit notification: whether to stop, and the status to end with.
  bool exited() const { return exited_; }
  int status() const { return shutdown_ ? 0 : 1; }

 private:
  struct State;
  std::unique_ptr<State> state_;
  bool exited_ = false;
  bool shutdown_ = false;
};

}  // namespace veklsp
