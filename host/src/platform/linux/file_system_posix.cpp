// File access on POSIX systems: plain descriptors, paths as given (UTF-8 bytes).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "../file_system.h"
#include "../platform.h"
#include "../platform_error.h"

namespace quorvane {

namespace {

// Reads errno at the moment of the call, so it has to run before any cleanup that makes another
// system call and could overwrite the value.
std::string errno_text(std::string_view what) {
  return std::string(what) + ": " + std::generic_category().message(errno);
}

// Closes the descriptor when it goes out of scope.
class Descriptor {
 public:
  // Takes ownership of fd. A negative value from a failed open is accepted and never closed, so
  // callers check get() after construction. Copying is deleted because two owners would close the
  // same number twice.
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now, reporting whether the close (and so the last write-back) succeeded.
  bool close() {
    const int fd = fd_;
    // Cleared before the close, whatever its result: the destructor must not close the number
    // again, since another thread may have been given it by then.
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

// One open file, read through its descriptor and not its path. It therefore stays on the same file
// when the path is renamed or replaced, and size() shows growth since opening.
class PosixOpenFile : public OpenFile {
 public:
  explicit PosixOpenFile(int fd) : fd_(fd) {}

  std::optional<std::uint64_t> size() override {
    struct stat status {};
    if (::fstat(fd_.get(), &status) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(status.st_size);
  }

  bool seek(std::uint64_t offset) override {
    // Seeking beyond the end succeeds too; the next read then returns 0 bytes.
    return ::lseek(fd_.get(), static_cast<off_t>(offset), SEEK_SET) >= 0;
  }

  // May return fewer bytes than capacity. Zero means the end of the file for now, nullopt a real
  // error; a read interrupted by a signal is simply repeated.
  std::optional<std::size_t> read(char* buffer, std::size_t capacity) override {
    for (;;) {
      const ssize_t count = ::read(fd_.get(), buffer, capacity);
      if (count >= 0) return static_cast<std::size_t>(count);
      if (errno != EINTR) return std::nullopt;
    }
  }

  // The inode number: a file opened later under the same path with another number is a different
  // file. It is unique only within one file system.
  std::optional<std::uint64_t> file_id() override {
    struct stat status {};
    if (::fstat(fd_.get(), &status) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(status.st_ino);
  }

 private:
  Descriptor fd_;
};

// A single write may take only part of the data, so the rest is offered again: of 10 bytes with 4
// taken, the next round writes the last 6. On false, an unknown part has been written and errno
// tells why.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t count = ::write(fd, bytes.data(), bytes.size());
    if (count < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
  return true;
}

class PosixFileSystem : public FileSystem {
 public:
  bool is_file(const std::string& path) override {
    struct stat status {};
    // stat follows symbolic links, so a link to a regular file counts. A missing path and one that
    // cannot be examined both read as false.
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
  }

  bool is_directory(const std::string& path) override {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
  }

  // Bare names in the order the system delivers them, unsorted and with subfolders included. An
  // empty folder gives an empty list, a folder that cannot be opened nullopt.
  std::optional<std::vector<std::string>> list_directory(const std::string& path) override {
    DIR* folder = ::opendir(path.c_str());
    if (folder == nullptr) return std::nullopt;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(folder)) {
      const std::string_view name = entry->d_name;
      // Copied at once, because the next readdir may overwrite the entry.
      if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(folder);
    return names;
  }

  std::optional<std::string> read_file(const std::string& path) override {
    auto file = open_for_tail(path);
    if (!file) return std::nullopt;
    std::string bytes;
    char buffer[65536];
    for (;;) {
      const std::optional<std::size_t> count = file->read(buffer, sizeof buffer);
      // What was read so far is dropped, so a caller gets the whole file or nothing. A folder ends
      // here as well: it can be opened for reading, but not read.
      if (!count) return std::nullopt;
      if (*count == 0) return bytes;
      bytes.append(buffer, *count);
    }
  }

  std::unique_ptr<OpenFile> open_for_tail(const std::string& path) override {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    return std::make_unique<PosixOpenFile>(fd);
  }

  std::optional<std::int64_t> last_written_ms(const std::string& path) override {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    // Whole milliseconds, the rest cut off: 12 s and 345,678,901 ns give 12,000 + 345 = 12,345.
    return std::int64_t{status.st_mtim.tv_sec} * 1000 + status.st_mtim.tv_nsec / 1'000'000;
  }

  std::optional<std::string> resolved_path(const std::string& path) override {
    std::error_code error;
    // canonical needs the whole path to exist; it follows the links and removes "." and "..".
    std::filesystem::path resolved = std::filesystem::canonical(path, error);
    if (error) return std::nullopt;
    return resolved.string();
  }

  std::string join_path(std::string_view folder, std::string_view name) override {
    std::string path(folder);
    // "/a" and "b" give "/a/b", "/" and "b" give "/b"; an empty folder leaves the name relative.
    if (!path.empty() && path.back() != '/') path += '/';
    path += name;
    return path;
  }

  void create_directories(const std::string& path) override {
    std::error_code error;
    // Creates missing parents too; a folder that already exists is no error.
    std::filesystem::create_directories(path, error);
    if (error)
      throw PlatformError("Der Ordner " + path +
                          " konnte nicht angelegt werden: " + error.message());
  }

  void replace_file(const std::string& path, std::string_view bytes) override {
    std::string temporary = path + ".XXXXXX";
    // The temporary file lies beside the target because rename works only within one file system.
    // mkostemp fills in the X's in place and creates the file with mode 0600, which the replaced
    // file then has.
    Descriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.get() < 0)
      throw PlatformError(errno_text("Neben " + path + " konnte keine Datei angelegt werden"));
    // Until the rename, the old file is untouched; on any failure the temporary
    // file goes and the old one stays.
    if (!write_all(fd.get(), bytes) || ::fsync(fd.get()) != 0 || !fd.close() ||
        ::rename(temporary.c_str(), path.c_str()) != 0) {
      // The text is built before unlink, which could change errno.
      const std::string text = errno_text(path + " konnte nicht geschrieben werden");
      ::unlink(temporary.c_str());
      throw PlatformError(text);
    }
    sync_folder_of(path);
  }

  void append_file(const std::string& path, std::string_view bytes) override {
    Descriptor fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
    if (fd.get() < 0) throw PlatformError(errno_text(path + " konnte nicht geoeffnet werden"));
    struct stat before {};
    // The length before the write is the point to cut back to: if 30 of 50 bytes reach a file of
    // 100, it is truncated to 100 again. This assumes that nobody else appends meanwhile.
    const bool sized = ::fstat(fd.get(), &before) == 0;
    if (!write_all(fd.get(), bytes) || ::fdatasync(fd.get()) != 0) {
      const std::string text = errno_text("An " + path + " konnte nicht angehaengt werden");
      // The part that went in (a full disk takes what fits) goes again: the
      // file ends where it did. Failing that, the tail stays torn.
      if (sized && ::ftruncate(fd.get(), before.st_size) == 0) ::fdatasync(fd.get());
      throw PlatformError(text);
    }
    if (!fd.close())
      throw PlatformError(errno_text("An " + path + " konnte nicht angehaengt werden"));
  }

  void rename_file(const std::string& from, const std::string& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0)
      throw PlatformError(errno_text(from + " konnte nicht umbenannt werden"));
    sync_folder_of(to);
  }

 private:
  // Makes the rename itself durable. Best effort: the new file is complete
  // either way, and not every file system can sync a folder.
  static void sync_folder_of(const std::string& path) {
    // A bare file name has an empty parent path, which stands for the current folder, hence ".".
    const std::string folder = std::filesystem::path(path).parent_path().string();
    const Descriptor fd(
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0) ::fsync(fd.get());
  }
};

}  // namespace

std::unique_ptr<FileSystem> make_file_system() { return std::make_unique<PosixFileSystem>(); }

}  // namespace quorvane
