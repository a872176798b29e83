#include "command_table.h"

#include <new>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

#include "../platform/platform_error.h"

namespace quorvane {

using nlohmann::json;

void CommandTable::add(std::string name, CommandThread thread, CommandHandler run) {
  // The one place where a failed command becomes the page's error text.
  CommandHandler answered = [name, run = std::move(run)](std::string_view args_json,
                                                         const ReplyCallback& done) {
    try {
      run(args_json, done);
    } catch (const PlatformError& error) {
      done(Reply::error(error.what()));
    } catch (const json::exception& error) {
      // Arguments come from the bridge script; a malformed one is answered.
      done(Reply::error("invalid args for " + name + ": " + error.what()));
    } catch (const std::bad_alloc&) {
      // On the worker thread an escaping exception would end the program; the
      // command fails alone (an outbox file too large to hold, say).
      done(Reply::error("Nicht genug Speicher fuer " + name));
    }
  };
  const auto [entry, added] =
      commands_.try_emplace(std::move(name), Command{thread, std::move(answered)});
  if (!added) throw std::logic_error("command " + entry->first + " is in the table twice");
}

const Command* CommandTable::find(std::string_view name) const {
  const auto found = commands_.find(name);
  return found == commands_.end() ? nullptr : &found->second;
}

}  // namespace quorvane
