#pragma once

namespace quorvane {

class ProcessControl {
 public:
  virtual ~ProcessControl() = default;
  // Ends the program with this exit code.
  virtual void exit(int code) = 0;
  // Starts the same program file again, then ends this process with code 0.
  virtual void relaunch() = 0;
};

}  // namespace quorvane
