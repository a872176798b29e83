#pragma once

#include "reply.h"

namespace quorvane {

// The self-update facility as the bridge sees it. Both operations answer later,
// from a worker thread: check with null or {"available":true,"version","body"};
// download_and_install with null (it ends the program when it starts an installer).
class UpdaterFacility {
 public:
  virtual ~UpdaterFacility() = default;
  virtual void check(ReplyCallback done) = 0;
  virtual void download_and_install(ReplyCallback done) = 0;
};

}  // namespace quorvane
