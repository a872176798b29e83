// quorvane-headless: the host core behind standard input and output, one JSON
// object per line. Requests {"id","cmd","args"} are answered {"id","ok"} or
// {"id","err"}; log lines and what a facility would do to the program (exit,
// relaunch, start an installer) are written as events.
//
// Switches for the update tests, never used by the program itself:
//   --start-installers        really hand updates to the system (start the
//                             installer, run the package manager)
//   --updater-endpoint URL    the release manifest's address instead of the deployment's
//   --updater-key KEY         the release key (base64 minisign public key) instead
//   --ca-file PEM             trust these certificates instead of the system's (Linux)
// and for the history's tests:
//   --save-dialog-answer PATH the file the save dialog gives, as if the pilot chose it
// and for the page's tests, whose fake host offers the commands the host has:
//   --page-commands           writes the commands' wire and page names as one JSON
//                             object ({"get_config":"config.get",...}) and ends
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>

#include "core/host.h"
#include "core/json_string.h"
#include "platform/installer_launcher.h"
#include "platform/platform.h"
#include "platform/platform_error.h"
#include "request_line.h"

namespace quorvane {
namespace {

// Standard output, shared by the request loop, the watcher thread and the
// updater's workers: one whole line at a time.
class Output {
 public:
  void write_lines(const std::string& lines) {
    const std::lock_guard lock(mutex_);
    std::fwrite(lines.data(), 1, lines.size(), stdout);
    std::fflush(stdout);
  }

 private:
  std::mutex mutex_;
};

class LogLineEvents : public LogLineSink {
 public:
  explicit LogLineEvents(Output& output) : output_(output) {}
  void deliver(LogLineBatch batch) override {
    std::string text;
    if (!batch.switched_to.empty()) {
      text += R"({"event":"log-switch","payload":)";
      append_json_string(text, batch.switched_to);
      text += "}\n";
    }
    for (std::size_t i = 0; i < batch.lines.size(); ++i) {
      text += R"({"event":"log-line","payload":)";
      append_json_string(text, batch.lines[i]);
      // An earlier run reported this line already.
      if (i < batch.already_reported) text += R"(,"replay":true)";
      text += "}\n";
    }
    output_.write_lines(text);
  }

 private:
  Output& output_;
};

// An import's batches and progress as events, one line each: the batch is taken
// once written.
class HistoryImportEvents : public HistoryImportSink {
 public:
  explicit HistoryImportEvents(Output& output) : output_(output) {}
  void deliver_lines(ImportedLines batch, std::function<void()> taken) override {
    std::string text = R"({"event":"history-lines","payload":{"fp":)";
    append_json_string(text, batch.log.fp);
    text += R"(,"path":)";
    append_json_string(text, batch.log.path);
    text += R"(,"channel":)";
    append_json_string(text, batch.log.channel);
    text += R"(,"log":)" + std::to_string(batch.index) + R"(,"logs":)" +
            std::to_string(batch.count) + R"(,"lines":[)";
    for (std::size_t i = 0; i < batch.lines.lines.size(); ++i) {
      if (i > 0) text += ',';
      text += '[' + std::to_string(batch.lines.line_ends[i]) + ',';
      append_json_string(text, batch.lines.lines[i]);
      text += ']';
    }
    text += R"(],"last":)";
    text += batch.last ? "true}}\n" : "false}}\n";
    output_.write_lines(text);
    taken();
  }
  void deliver_progress(std::string payload_json) override {
    output_.write_lines(R"({"event":"history-import","payload":)" + payload_json + "}\n");
  }

 private:
  Output& output_;
};

// Without a window there is no program to leave: say what would happen instead.
class ProcessControlEvents : public ProcessControl {
 public:
  explicit ProcessControlEvents(Output& output) : output_(output) {}
  void exit(int code) override {
    output_.write_lines(R"({"event":"exit","code":)" + std::to_string(code) + "}\n");
  }
  void relaunch() override { output_.write_lines("{\"event\":\"relaunch\"}\n"); }

 private:
  Output& output_;
};

class InstallerLaunchEvents : public InstallerLauncher {
 public:
  explicit InstallerLaunchEvents(Output& output) : output_(output) {}
  void launch(const std::string& program, const std::vector<std::string>& arguments) override {
    std::string text = R"({"event":"installer","program":)" + json_string(program) + R"(,"args":[)";
    for (std::size_t i = 0; i < arguments.size(); ++i) {
      if (i > 0) text += ',';
      append_json_string(text, arguments[i]);
    }
    output_.write_lines(text + "]}\n");
  }

 private:
  Output& output_;
};

// No window, no dialog; the save dialog may be given its answer beforehand.
class HeadlessFileDialog : public FileDialog {
 public:
  explicit HeadlessFileDialog(std::optional<std::string> save_answer)
      : save_answer_(std::move(save_answer)) {}
  void open_file(const FileDialogRequest&, Done) override {
    throw PlatformError("Ohne Fenster gibt es keinen Dateidialog.");
  }
  void save_file(const FileSaveRequest&, Done done) override {
    if (!save_answer_) throw PlatformError("Ohne Fenster gibt es keinen Dateidialog.");
    done(save_answer_);
  }

 private:
  std::optional<std::string> save_answer_;
};

// Counts answers still to come (the updater answers from its workers), so the
// program ends only when every request has been answered.
class PendingAnswers {
 public:
  void add() {
    const std::lock_guard lock(mutex_);
    ++count_;
  }
  void done() {
    const std::lock_guard lock(mutex_);
    if (--count_ == 0) all_done_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    all_done_.wait(lock, [this] { return count_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable all_done_;
  int count_ = 0;
};

std::string answer_line(const std::string& id_json, const Reply& reply) {
  const std::string head = R"({"id":)" + id_json;
  if (reply.kind == Reply::Kind::ok) return head + R"(,"ok":)" + reply.body + "}\n";
  return head + R"(,"err":)" + json_string(reply.body) + "}\n";
}

struct Switches {
  bool start_installers = false;
  bool page_commands = false;
  std::optional<std::string> updater_endpoint;
  std::optional<std::string> updater_key;
  std::optional<std::string> ca_file;
  std::optional<std::string> save_dialog_answer;
};

std::optional<Switches> read_switches(int argc, char** argv) {
  Switches switches;
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (name == "--start-installers") {
      switches.start_installers = true;
      continue;
    }
    if (name == "--page-commands") {
      switches.page_commands = true;
      continue;
    }
    if (i + 1 >= argc) return std::nullopt;
    if (name == "--updater-endpoint") {
      switches.updater_endpoint = argv[++i];
    } else if (name == "--updater-key") {
      switches.updater_key = argv[++i];
    } else if (name == "--ca-file") {
      switches.ca_file = argv[++i];
    } else if (name == "--save-dialog-answer") {
      switches.save_dialog_answer = argv[++i];
    } else {
      return std::nullopt;
    }
  }
  return switches;
}

void run(const Switches& switches) {
  Output output;
  LogLineEvents log_lines(output);
  HistoryImportEvents history_lines(output);
  ProcessControlEvents process(output);
  HeadlessFileDialog dialog(switches.save_dialog_answer);
  InstallerLaunchEvents installer_events(output);
  const auto system_launcher = make_installer_launcher();
  InstallerLauncher& installer_launcher =
      switches.start_installers ? *system_launcher : installer_events;
  // Without a window every thread may write its answer itself; there is no
  // page whose process could be ended.
  Host host({log_lines,
             history_lines,
             process,
             dialog,
             installer_launcher,
             [](std::function<void()> task) { task(); },
             {}},
            {{}, switches.updater_endpoint, switches.updater_key, switches.ca_file});
  CommandRunner& commands = host.commands();
  if (switches.page_commands) {
    output.write_lines(commands.table().page_names_json() + "\n");
    return;
  }
  PendingAnswers pending;
  std::string line;
  while (std::getline(std::cin, line)) {
    const RequestReading reading = read_request(line);
    pending.add();
    if (!reading.request) {
      commands.run_in_order([&output, &pending, reading] {
        output.write_lines(answer_line(reading.id_json, Reply::error(reading.error)));
        pending.done();
      });
      continue;
    }
    const Request& request = *reading.request;
    commands.invoke(request.cmd, request.args_json,
                    [&output, &pending, id = request.id_json](Reply reply) {
                      output.write_lines(answer_line(id, reply));
                      pending.done();
                    });
  }
  pending.wait();
  // Everything stops as it goes, in reverse order: the command worker, then the
  // watcher, then the updater's worker.
}

}  // namespace
}  // namespace quorvane

int main(int argc, char** argv) {
  quorvane::use_binary_standard_streams();
  const auto switches = quorvane::read_switches(argc, argv);
  if (!switches) {
    std::fprintf(stderr,
                 "usage: quorvane-headless [--start-installers] [--updater-endpoint URL] "
                 "[--updater-key KEY] [--ca-file PEM] [--save-dialog-answer PATH] "
                 "[--page-commands]\n");
    return 2;
  }
  quorvane::run(*switches);
  return 0;
}
