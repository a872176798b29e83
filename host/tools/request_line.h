#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

// One request line of quorvane-headless: {"id":…,"cmd":"<name>","args":{…}}.
struct Request {
  std::string id_json;  // the id as JSON text, echoed in the answer
  std::string cmd;
  std::string args_json;  // the args as JSON text, repeated keys kept
};

struct RequestReading {
  std::optional<Request> request;
  std::string id_json = "null";  // as far as it could be read
  std::string error;             // set when request is empty
};

RequestReading read_request(std::string_view line);

}  // namespace quorvane
