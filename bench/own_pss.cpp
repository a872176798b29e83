// The memory a group of processes costs when nothing else shares it ("own
// PSS"): each resident page is divided only by how often the group itself maps
// it. Plain PSS also divides a library page by every other program that maps
// it, so the same build reads lighter the more WebKit programs run beside it.
//
//   own_pss [--files] PID...
//
// Prints one JSON object per process: {"pid","pssKB","ownKB","own":{kind:kB},
// "pss":{kind:kB}} and with --files its 40 largest mappings by own share.
// Reading page frame numbers needs CAP_SYS_ADMIN (root); without it the
// kernel hides them and the tool says so instead of printing zeros.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr std::uint64_t page_bytes = 4096;
constexpr double page_kb = 4.0;
constexpr std::uint64_t present_bit = 1ULL << 63;
constexpr std::uint64_t frame_mask = (1ULL << 55) - 1;
constexpr std::size_t largest_mappings = 40;

struct Mapping {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::string perms;
  std::string name;
  std::string kind;
  std::uint64_t rss_kb = 0;
  std::uint64_t pss_kb = 0;
};

struct Process {
  int pid = 0;
  std::vector<Mapping> mappings;
  // (mapping index, page frame) of every resident page.
  std::vector<std::pair<std::size_t, std::uint64_t>> frames;
};

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool is_shared_object(const std::string& name) {
  const std::size_t so = name.rfind(".so");
  return so != std::string::npos && (so + 3 == name.size() || name[so + 3] == '.');
}

bool is_program_file(const std::string& name) {
  const std::string base = name.substr(name.rfind('/') + 1);
  return base == "quorvane" || base.rfind("WebKit", 0) == 0 || base == "bwrap" ||
         base == "xdg-dbus-proxy";
}

// What a mapping holds, by its name: what tells library code from the heap.
std::string kind_of(const std::string& name, const std::string& perms) {
  const auto has = [&](const char* part) { return name.find(part) != std::string::npos; };
  if (name == "[heap]") return "heap";
  if (name.rfind("[stack", 0) == 0) return "stack";
  if (name.rfind("[anon:", 0) == 0 || name.empty()) return "anon";
  if (name[0] == '[') return "special";
  if (name.rfind("/memfd:", 0) == 0 || name.rfind("/dev/shm", 0) == 0 || has("SYSV")) return "shm";
  if (name.rfind("/dev/dri", 0) == 0) return "gpu";
  if (is_shared_object(name) || is_program_file(name))
    return perms.find('x') != std::string::npos ? "code" : "lib-data";
  if (ends_with(name, ".ttf") || ends_with(name, ".otf") || ends_with(name, ".ttc") ||
      has("fontconfig"))
    return "fonts";
  return "file";
}

std::vector<Mapping> read_mappings(int pid) {
  std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
  std::vector<Mapping> mappings;
  std::string line;
  while (std::getline(smaps, line)) {
    unsigned long long start = 0;
    unsigned long long end = 0;
    char perms[8] = {};
    int consumed = 0;
    // A mapping's header is "start-end perms offset device inode [name]"; its
    // fields are "Key: value kB" lines.
    if (line.find(':') > line.find(' ') && std::sscanf(line.c_str(), "%llx-%llx %7s %*s %*s %*s%n",
                                                       &start, &end, perms, &consumed) == 3) {
      Mapping mapping{start, end, perms, "", "", 0, 0};
      const std::size_t name_at = line.find_first_not_of(' ', static_cast<std::size_t>(consumed));
      if (name_at != std::string::npos) mapping.name = line.substr(name_at);
      mapping.kind = kind_of(mapping.name, mapping.perms);
      mappings.push_back(std::move(mapping));
    } else if (!mappings.empty() && line.rfind("Rss:", 0) == 0) {
      mappings.back().rss_kb = std::strtoull(line.c_str() + 4, nullptr, 10);
    } else if (!mappings.empty() && line.rfind("Pss:", 0) == 0) {
      mappings.back().pss_kb = std::strtoull(line.c_str() + 4, nullptr, 10);
    }
  }
  return mappings;
}

// The frames of the resident pages of each mapping with any, from pagemap.
void read_frames(Process& process) {
  const int fd = open(("/proc/" + std::to_string(process.pid) + "/pagemap").c_str(), O_RDONLY);
  if (fd < 0) return;
  std::vector<std::uint64_t> entries(1 << 16);
  for (std::size_t index = 0; index < process.mappings.size(); ++index) {
    const Mapping& mapping = process.mappings[index];
    if (mapping.rss_kb == 0) continue;
    for (std::uint64_t address = mapping.start; address < mapping.end;) {
      const std::uint64_t pages =
          std::min<std::uint64_t>(entries.size(), (mapping.end - address) / page_bytes);
      const ssize_t got = pread(fd, entries.data(), pages * sizeof(std::uint64_t),
                                static_cast<off_t>(address / page_bytes * sizeof(std::uint64_t)));
      if (got <= 0) break;
      const auto read_pages = static_cast<std::size_t>(got) / sizeof(std::uint64_t);
      for (std::size_t page = 0; page < read_pages; ++page) {
        if ((entries[page] & present_bit) != 0)
          process.frames.emplace_back(index, entries[page] & frame_mask);
      }
      address += read_pages * page_bytes;
    }
  }
  close(fd);
}

void print_kinds(const char* key, const std::map<std::string, double>& kinds) {
  std::printf(",\"%s\":{", key);
  const char* separator = "";
  for (const auto& [kind, kb] : kinds) {
    std::printf("%s\"%s\":%.0f", separator, kind.c_str(), kb);
    separator = ",";
  }
  std::printf("}");
}

void print_largest(const Process& process, const std::unordered_map<std::uint64_t, int>& mapped) {
  std::map<std::string, double> by_mapping;
  for (const auto& [index, frame] : process.frames) {
    const Mapping& mapping = process.mappings[index];
    by_mapping[mapping.name + " " + mapping.perms] += page_kb / mapped.at(frame);
  }
  std::vector<std::pair<double, std::string>> largest;
  largest.reserve(by_mapping.size());
  for (const auto& [name, kb] : by_mapping) largest.emplace_back(kb, name);
  std::sort(largest.rbegin(), largest.rend());
  largest.resize(std::min(largest.size(), largest_mappings));
  std::printf(",\"files\":[");
  const char* separator = "";
  for (const auto& [kb, name] : largest) {
    // Mapping names are paths; only a quote or a backslash needs escaping.
    std::string escaped;
    for (const char c : name) {
      if (c == '"' || c == '\\') escaped += '\\';
      escaped += c;
    }
    std::printf("%s[%.0f,\"%s\"]", separator, kb, escaped.c_str());
    separator = ",";
  }
  std::printf("]");
}

}  // namespace

int main(int argc, char** argv) {
  bool files = false;
  std::vector<Process> processes;
  for (int arg = 1; arg < argc; ++arg) {
    const std::string text = argv[arg];
    if (text == "--files") {
      files = true;
    } else {
      processes.push_back({std::atoi(text.c_str()), {}, {}});
    }
  }
  if (processes.empty()) {
    std::fprintf(stderr, "usage: own_pss [--files] PID...\n");
    return 2;
  }
  std::unordered_map<std::uint64_t, int> mapped;
  bool any_frame = false;
  for (Process& process : processes) {
    process.mappings = read_mappings(process.pid);
    read_frames(process);
    for (const auto& [index, frame] : process.frames) {
      ++mapped[frame];
      any_frame = any_frame || frame != 0;
    }
  }
  if (!any_frame) {
    std::fprintf(stderr, "own_pss: no page frames readable (needs root), or no such process\n");
    return 1;
  }
  for (const Process& process : processes) {
    std::map<std::string, double> own;
    std::map<std::string, double> pss;
    double own_total = 0;
    double pss_total = 0;
    for (const Mapping& mapping : process.mappings) {
      pss[mapping.kind] += static_cast<double>(mapping.pss_kb);
      pss_total += static_cast<double>(mapping.pss_kb);
    }
    for (const auto& [index, frame] : process.frames) {
      const double share = page_kb / mapped.at(frame);
      own[process.mappings[index].kind] += share;
      own_total += share;
    }
    std::printf("{\"pid\":%d,\"pssKB\":%.0f,\"ownKB\":%.0f", process.pid, pss_total, own_total);
    print_kinds("own", own);
    print_kinds("pss", pss);
    if (files) print_largest(process, mapped);
    std::printf("}\n");
  }
  return 0;
}
