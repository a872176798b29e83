#include "command_table.h"

#include <algorithm>
#include <cctype>
#include <new>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

#include "../platform/platform_error.h"

namespace quorvane {

using nlohmann::json;

namespace {

// "autostart.isEnabled": identifiers of ASCII letters and digits, joined by dots.
bool is_page_name(std::string_view name) {
  bool part_start = true;
  for (const char c : name) {
    if (c == '.') {
      if (part_start) return false;
      part_start = true;
      continue;
    }
    const bool letter = std::isalpha(static_cast<unsigned char>(c)) != 0;
    if (!letter && (part_start || std::isdigit(static_cast<unsigned char>(c)) == 0)) return false;
    part_start = false;
  }
  return !part_start;
}

// True when one name is the other or the group the other sits in.
bool page_names_clash(std::string_view a, std::string_view b) {
  if (a.size() > b.size()) std::swap(a, b);
  return b.starts_with(a) && (b.size() == a.size() || b[a.size()] == '.');
}

}  // namespace

void CommandTable::add(std::string name, CommandThread thread, std::string page_name,
                       CommandHandler run) {
  const bool clashes =
      !is_page_name(page_name) || page_names_clash(page_name, "invoke") ||
      page_names_clash(page_name, "listen") ||
      std::any_of(commands_.begin(), commands_.end(), [&page_name](const auto& entry) {
        return page_names_clash(entry.second.page_name, page_name);
      });
  if (clashes) throw std::logic_error("command " + name + " has the page name " + page_name);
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
  const auto [entry, added] = commands_.try_emplace(
      std::move(name), Command{thread, std::move(page_name), std::move(answered)});
  if (!added) throw std::logic_error("command " + entry->first + " is in the table twice");
}

std::string CommandTable::page_names_json() const {
  json names = json::object();
  for (const auto& [name, command] : commands_) names[name] = command.page_name;
  return names.dump();
}

const Command* CommandTable::find(std::string_view name) const {
  const auto found = commands_.find(name);
  return found == commands_.end() ? nullptr : &found->second;
}

}  // namespace quorvane
