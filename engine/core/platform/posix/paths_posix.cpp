// POSIX platform layer: full path names, the temporary folder and temporary names, attributes,
// folder search with Windows wildcards, copy, move, delete and folders.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/platform/platform.h"
#include "core/platform/posix/posix_common.h"
#include "core/platform/utf.h"

namespace ksw::plat {

using posix::Fail;
using posix::FailErrno;
using posix::ShareRegistry;

namespace {

// Copies w with its terminator into out when it fits; the GetFullPathName / GetTempPath result.
size_t PutResult(const std::u16string& w, char16_t* out, size_t outChars) {
  // When out is null or too small, returns the size needed with the terminator; otherwise copies
  // and returns the length without it. Callers tell the cases apart by comparing with outChars:
  // "/tmp/" with outChars 4 returns 6, and with outChars 6 it copies and returns 5.
  if (!out || w.size() + 1 > outChars) return w.size() + 1;
  std::memcpy(out, w.c_str(), (w.size() + 1) * sizeof(char16_t));
  return w.size();
}

// Both slash kinds count as separators, so names written with backslashes split the same way.
bool IsSep(char16_t c) { return c == u'/' || c == u'\\'; }

}  // namespace

char16_t SystemSeparator() { return u'/'; }

// Resolves "." and ".." by text alone, so links are not followed and the path need not exist.
size_t FullPathName(const char16_t* name, char16_t* out, size_t outChars) {
  if (!name || !*name) {
    Fail(kErrInvalidName);
    return 0;
  }
  std::string path = posix::NativeName(name);
  // A relative name is put after the working folder; getcwd(nullptr, 0) allocates its buffer,
  // which the unique_ptr frees.
  if (path[0] != '/') {
    std::unique_ptr<char, decltype(&free)> cwd(getcwd(nullptr, 0), &free);
    if (!cwd) {
      FailErrno(errno);
      return 0;
    }
    path = std::string(cwd.get()) + "/" + path;
  }
  // A trailing slash survives the rebuild below, so "a/b/" stays a folder name ending in '/'.
  const bool trailing = path.back() == '/';
  std::vector<std::string> parts;
  size_t at = 0;
  // The loop runs to at == size so that the last component, after the final slash, is handled too.
  // ".." above the root is dropped, so "/../x" gives "/x".
  while (at <= path.size()) {
    size_t next = path.find('/', at);
    if (next == std::string::npos) next = path.size();
    const std::string part = path.substr(at, next - at);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    at = next + 1;
  }
  std::string full;
  for (const std::string& p : parts) full += "/" + p;
  // No components left, as for "/..", gives "/".
  if (full.empty() || trailing) full += "/";
  std::u16string w;
  // Bytes that do not convert as native text are decoded as UTF-8 instead.
  if (!posix::WideFromNative(full, &w)) w = Utf8ToUtf16(full);
  return PutResult(w, out, outChars);
}

// The file systems of POSIX systems tell names apart byte for byte.
size_t FileNameForm(const char16_t* name, char16_t* out, size_t outChars) { return FullPathName(name, out, outChars); }

// An empty TMPDIR counts as unset; the result always ends with '/'.
size_t TempFolder(char16_t* out, size_t outChars) {
  const char* env = getenv("TMPDIR");
  std::string folder = env && *env ? env : "/tmp";
  if (folder.back() != '/') folder += '/';
  return PutResult(Utf8ToUtf16(folder), out, outChars);
}

// The name is the folder, a separator, at most three prefix characters, a hexadecimal number and
// ".TMP". The return value is the number used, 0 on failure.
uint32_t TempFileName(const char16_t* folder, const char16_t* prefix, uint32_t unique, char16_t* out,
                      size_t outChars) {
  if (!folder || !out) {
    Fail(kErrInvalidParameter);
    return 0;
  }
  std::u16string base(folder);
  if (!base.empty() && !IsSep(base.back())) base += u'/';
  for (int i = 0; prefix && prefix[i] && i < 3; ++i) base += prefix[i];
  auto nameFor = [&](uint32_t number) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%X.TMP", number);
    std::u16string n = base;
    for (const char* c = hex; *c; ++c) n += char16_t(*c);
    return n;
  };
  // A caller's number only forms a name: the file is neither checked nor created. Only its low 16
  // bits count, and 0x10000 becomes 1; 0x12345 with prefix "pre" gives "pre2345.TMP".
  if (unique != 0) {
    unique &= 0xFFFF;
    if (unique == 0) unique = 1;
    const std::u16string n = nameFor(unique);
    if (n.size() + 1 > outChars) {
      Fail(kErrFilenameTooLong);
      return 0;
    }
    PutResult(n, out, outChars);
    return unique;
  }
  // The folder is checked only on the path that creates a file; an empty folder name means the
  // working folder.
  if (!base.empty()) {
    const std::string dir = posix::NativeName(std::u16string(folder).c_str());
    struct stat st;
    if (stat(dir.empty() ? "." : dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      Fail(kErrDirectory);
      return 0;
    }
  }
  // Start at an unpredictable number; exclusive creation makes the name ours whatever others do.
  uint16_t start = 0;
  // When getrandom cannot deliver two bytes at once, the process id and the time give the start.
  if (getrandom(&start, sizeof start, GRND_NONBLOCK) != sizeof start) start = uint16_t(getpid() ^ time(nullptr));
  for (uint32_t i = 0; i < 0xFFFF; ++i) {
    // The numbers run through 1 to 0xFFFF, each tried once: start 0xFFFE gives 0xFFFF first, then
    // 1.
    const uint32_t number = (uint32_t(start) + i) % 0xFFFF + 1;
    const std::u16string n = nameFor(number);
    if (n.size() + 1 > outChars) {
      Fail(kErrFilenameTooLong);
      return 0;
    }
    const std::string path = posix::NativeName(n.c_str());
    // O_EXCL with O_NOFOLLOW refuses any existing entry, a link included. The empty file is left
    // on disk for the caller.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      close(fd);
      PutResult(n, out, outChars);
      return number;
    }
    // Only a taken name moves on to the next number; any other error ends the search.
    if (errno != EEXIST) {
      posix::FailErrnoFor(errno, path);
      return 0;
    }
  }
  // Every one of the 65535 names was taken.
  Fail(kErrFileExists);
  return 0;
}

namespace {

// Read-only comes only from the owner's write bit; group and other bits are not looked at.
uint32_t AttributesOf(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return kAttrDirectory | ((st.st_mode & S_IWUSR) ? 0u : uint32_t(kAttrReadOnly));
  // A FIFO, socket or device; a link whose target is missing stays a file, which cannot be read.
  if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return kAttrDevice;
  return (st.st_mode & S_IWUSR) ? kAttrNormal : kAttrReadOnly;
}

}  // namespace

// stat follows links, so a link reports what its target is.
uint32_t FileAttributes(const char16_t* name) {
  if (!name || !*name) {
    Fail(kErrInvalidName);
    return kAttrInvalid;
  }
  const std::string path = posix::NativeName(name);
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    posix::FailErrnoFor(errno, path);
    return kAttrInvalid;
  }
  return AttributesOf(st);
}

// ---- folder search --------------------------------------------------------------------------------

namespace {

// Pattern elements after the Windows translation of the last path component:
// '*' before a '.' becomes DosStar (it never consumes the name's last '.'), every '?' becomes DosQm
// (one character other than '.', or nothing at a '.' or the end), and a '.' before '?', '*' or the end
// becomes DosDot ('.' or the end of the name).
enum class Kind : uint8_t { Literal, Star, DosStar, DosQm, DosDot };
// c is used only by Literal elements, which hold the folded character.
struct Element {
  Kind kind;
  char16_t c;
};

// ASCII letters fold directly. Surrogate halves stay as they are, since towupper cannot take half
// a pair. Other characters use towupper in a C.UTF-8 locale built once, with the C locale as
// fallback. An upper case above 0xFFFF keeps the original.
char16_t Fold(char16_t c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c;
  if (c >= 0xD800 && c <= 0xDFFF) return c;
  static locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return l ? l : newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
  }();
  const wint_t u = towupper_l(wint_t(c), loc);
  return u <= 0xFFFF ? char16_t(u) : c;
}

// Each pattern character becomes one element: "*.tx?" gives DosStar, Literal '.', Literal 'T',
// Literal 'X', DosQm.
std::vector<Element> Translate(const std::u16string& p) {
  std::vector<Element> out;
  for (size_t i = 0; i < p.size(); ++i) {
    const char16_t c = p[i];
    const char16_t next = i + 1 < p.size() ? p[i + 1] : 0;
    if (c == u'*') {
      out.push_back({next == u'.' ? Kind::DosStar : Kind::Star, 0});
    } else if (c == u'?') {
      out.push_back({Kind::DosQm, 0});
    } else if (c == u'.' && (next == 0 || next == u'?' || next == u'*')) {
      out.push_back({Kind::DosDot, 0});
    } else {
      out.push_back({Kind::Literal, Fold(c)});
    }
  }
  return out;
}

bool HasWildcard(const std::u16string& s) { return s.find_first_of(u"*?") != std::u16string::npos; }

// Memoised recursion over pairs of pattern position and name position, so each pair is computed at
// most once. Memo values are 0 for not yet known, 1 for no match and 2 for a match.
class Matcher {
 public:
  Matcher(const std::vector<Element>& pattern, const std::u16string& name)
      : p_(pattern), n_(name), memo_((pattern.size() + 1) * (name.size() + 1), 0) {
    const size_t dot = name.find_last_of(u'.');
    // Without a dot, lastDot_ is size + 1, which fails the limit test of DosStar; DosStar then may
    // run to the end.
    lastDot_ = dot == std::u16string::npos ? name.size() + 1 : dot;
  }
  bool Run() { return At(0, 0); }

 private:
  bool At(size_t pi, size_t ni) {
    uint8_t& m = memo_[pi * (n_.size() + 1) + ni];
    if (m) return m == 2;
    const bool r = Compute(pi, ni);
    m = r ? 2 : 1;
    return r;
  }
  bool Compute(size_t pi, size_t ni) {
    const size_t N = n_.size();
    // An exhausted pattern matches only an exhausted name.
    if (pi == p_.size()) return ni == N;
    const Element& e = p_[pi];
    switch (e.kind) {
      case Kind::Literal:
        return ni < N && Fold(n_[ni]) == e.c && At(pi + 1, ni + 1);
      case Kind::Star:
        for (size_t k = ni; k <= N; ++k) {
          if (At(pi + 1, k)) return true;
        }
        return false;
      case Kind::DosStar: {
        // DosStar stops at the last dot when that dot is still ahead. "*.c" on "a.b.c" has limit
        // 3; k = 3 puts '.' and 'C' on the final ".c".
        const size_t limit = (lastDot_ <= N && lastDot_ >= ni) ? lastDot_ : N;
        for (size_t k = ni; k <= limit; ++k) {
          if (At(pi + 1, k)) return true;
        }
        return false;
      }
      case Kind::DosQm:
        if (ni < N && n_[ni] != u'.') return At(pi + 1, ni + 1);
        {
          size_t pj = pi;
          while (pj < p_.size() && p_[pj].kind == Kind::DosQm) ++pj;
          return At(pj, ni);
        }
      case Kind::DosDot:
        // DosDot takes a '.' or matches at the end of the name, so "readme." matches "README".
        if (ni < N && n_[ni] == u'.') return At(pi + 1, ni + 1);
        return ni == N && At(pi + 1, ni);
    }
    return false;
  }

  // Both members are references: a Matcher must not outlive the pattern or the name it was given.
  const std::vector<Element>& p_;
  const std::u16string& n_;
  std::vector<uint8_t> memo_;
  size_t lastDot_;
};

// A name that does not fit in data->name with its terminator is skipped.
bool FillFindData(int dirfd, const char* path, const std::u16string& name, FindData* data) {
  if (name.size() >= std::size(data->name)) return false;
  struct stat st;
  // stat through the link first, then of the link itself, so a dangling link is still listed.
  if (fstatat(dirfd, path, &st, 0) != 0 && fstatat(dirfd, path, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  std::memset(data, 0, sizeof *data);
  data->attributes = AttributesOf(st);
  data->size = S_ISDIR(st.st_mode) ? 0 : uint64_t(st.st_size);
  // When StatTimes fails, the times come from this stat, and the creation time takes the last
  // write time.
  if (!posix::StatTimes(dirfd, path, 0, &data->creationTime, &data->lastAccessTime, &data->lastWriteTime)) {
    data->lastWriteTime = posix::FileTimeFromTimespec(st.st_mtim);
    data->lastAccessTime = posix::FileTimeFromTimespec(st.st_atim);
    data->creationTime = data->lastWriteTime;
  }
  std::memcpy(data->name, name.c_str(), (name.size() + 1) * sizeof(char16_t));
  return true;
}

}  // namespace

struct Search {
  // pattern stays empty for a search without wildcards.
  DIR* dir = nullptr;               // nullptr for a pattern without wildcards (one entry, already given)
  std::vector<Element> pattern;
};

namespace {

bool NextMatch(Search* s, FindData* data) {
  for (;;) {
    // readdir returns null both at the end and on error; clearing errno first tells the two apart.
    errno = 0;
    const dirent* e = readdir(s->dir);
    if (!e) {
      if (errno) {
        FailErrno(errno);
      } else {
        Fail(kErrNoMoreFiles);
      }
      return false;
    }
    std::u16string name;
    // Entries whose name does not convert, does not match or cannot be described are skipped
    // without an error. "." and ".." are returned when they match.
    if (!posix::WideFromNative(e->d_name, &name)) continue;  // not representable in UTF-16
    if (!Matcher(s->pattern, name).Run()) continue;
    if (FillFindData(dirfd(s->dir), e->d_name, name, data)) return true;
  }
}

}  // namespace

// Splits the pattern after its last separator of either kind. The part before it is the folder,
// "." when empty; the part after is matched against the entries.
Search* SearchFirst(const char16_t* pattern, FindData* data) {
  if (!pattern || !data) {
    Fail(kErrInvalidParameter);
    return nullptr;
  }
  std::u16string p(pattern);
  size_t cut = p.size();
  while (cut > 0 && !IsSep(p[cut - 1])) --cut;
  const std::u16string last = p.substr(cut);
  std::string folder = posix::NativeName(p.substr(0, cut).c_str());
  if (folder.empty()) folder.push_back('.');
  // A pattern ending in a separator names no entry.
  if (last.empty()) {
    Fail(kErrFileNotFound);
    return nullptr;
  }
  // A name without wildcards is looked up directly. The Search returned has no directory, so
  // SearchNext answers kErrNoMoreFiles.
  if (!HasWildcard(last)) {
    const std::string leaf = posix::NativeName(last.c_str());
    const int dfd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) {
      posix::FailErrnoFor(errno, folder + "/x");
      // A folder that cannot be found is reported as kErrPathNotFound, not kErrFileNotFound.
      if (LastErrorCode() == kErrFileNotFound) Fail(kErrPathNotFound);
      return nullptr;
    }
    const bool ok = FillFindData(dfd, leaf.c_str(), last, data);
    close(dfd);
    if (!ok) {
      Fail(kErrFileNotFound);
      return nullptr;
    }
    Search* s = new (std::nothrow) Search;
    // Here data is already filled even when nullptr comes back.
    if (!s) Fail(kErrNotEnoughMemory);
    return s;
  }
  Search* s = new (std::nothrow) Search;
  if (!s) {
    Fail(kErrNotEnoughMemory);
    return nullptr;
  }
  s->pattern = Translate(last);
  s->dir = opendir(folder.c_str());
  if (!s->dir) {
    posix::FailErrnoFor(errno, folder + "/x");
    if (LastErrorCode() == kErrFileNotFound) Fail(kErrPathNotFound);
    delete s;
    return nullptr;
  }
  // The first match comes back together with the handle. A folder with no match is
  // kErrFileNotFound, and the handle is released.
  if (!NextMatch(s, data)) {
    if (LastErrorCode() == kErrNoMoreFiles) Fail(kErrFileNotFound);
    closedir(s->dir);
    delete s;
    return nullptr;
  }
  return s;
}

bool SearchNext(Search* search, FindData* data) {
  if (!search || !data) {
    Fail(kErrInvalidParameter);
    return false;
  }
  if (!search->dir) {
    Fail(kErrNoMoreFiles);
    return false;
  }
  return NextMatch(search, data);
}

void SearchClose(Search* search) {
  if (!search) return;
  if (search->dir) closedir(search->dir);
  delete search;
}

// Decided from the attributes alone; the name is not used.
bool EntryIsDevice(const char16_t*, uint32_t attributes) {
  return attributes != kAttrInvalid && (attributes & kAttrDevice) != 0;
}

// The only character refused is the backslash, which IsSep treats as a separator here.
EntryNameFault CheckEntryName(const char16_t* name, char16_t* character) {
  for (const char16_t* p = name; p && *p; ++p) {
    if (*p != u'\\') continue;
    if (character) *character = *p;
    return kNameCharacter;
  }
  return kNameUsable;
}

// ---- copy, move, delete ------------------------------------------------------------------------

namespace {

// Moves every byte of `from` to `to` (both positioned at 0).
bool CopyContents(int from, int to) {
  // With null offsets copy_file_range moves both file positions, so the buffered copy below goes
  // on from where it stopped. A return of 0 means the source is exhausted.
  for (;;) {
    const ssize_t n = copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
    if (n == 0) return true;
    if (n > 0) continue;
    if (errno == EINTR) continue;
    // These errors mean the kernel cannot copy between these two files; the buffered copy takes
    // over.
    if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP || errno == EBADF) break;
    FailErrno(errno);
    return false;
  }
  // Fallback through a buffer, from wherever copy_file_range stopped.
  std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[1 << 20]);
  // A 1 MiB buffer, allocated without throwing.
  if (!buf) {
    Fail(kErrNotEnoughMemory);
    return false;
  }
  for (;;) {
    const ssize_t n = read(from, buf.get(), 1 << 20);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      FailErrno(errno);
      return false;
    }
    // write may take part of the block; the rest is written in further calls.
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = write(to, buf.get() + done, size_t(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        FailErrno(errno);
        return false;
      }
      done += w;
    }
  }
}

// Both names lead to the same directory entry (not merely to the same file).
bool SameEntry(const std::string& a, const std::string& b) {
  // Splits at the last '/' into folder and leaf, as FolderFlush does: "x" gives "." and "x", "/x"
  // gives "/" and "x".
  auto split = [](const std::string& p, std::string* dir, std::string* leaf) {
    const size_t slash = p.find_last_of('/');
    *dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : p.substr(0, slash));
    *leaf = slash == std::string::npos ? p : p.substr(slash + 1);
  };
  std::string da, la, db, lb;
  split(a, &da, &la);
  split(b, &db, &lb);
  // The leaf texts must match exactly and the parent folders must have the same device and inode.
  // So "a/x" and "./a/x" are one entry, while two hard links under different names are not.
  if (la != lb) return false;
  struct stat sa, sb;
  return stat(da.c_str(), &sa) == 0 && stat(db.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The identity of a regular file or folder at path (not following a final link), for the sharing checks.
bool EntryId(const std::string& path, FileId* id, bool* isDir, bool* isLink) {
  struct stat st;
  // lstat describes a final link itself, not its target.
  if (lstat(path.c_str(), &st) != 0) return false;
  *isLink = S_ISLNK(st.st_mode);
  *isDir = S_ISDIR(st.st_mode);
  *id = posix::IdOf(st);
  return true;
}

}  // namespace

bool FileCopy(const char16_t* source, const char16_t* target, bool failIfExists) {
  if (!source || !target) {
    Fail(kErrInvalidParameter);
    return false;
  }
  File* in = FileOpen(source, kAccessRead, kShareRead, kOpenExisting, kOpenSequential);
  if (!in) return false;
  FileId inId;
  // The source does not share write, so opening the same file as the target is refused by the
  // sharing rules.
  FileIdentity(in, &inId);
  // The target is opened through the sharing rules: copying a file onto itself (under any name) meets
  // the source's open, which does not share write, and fails before a byte is changed.
  File* out = FileOpen(target, kAccessRead | kAccessWrite, 0, failIfExists ? kCreateNew : kCreateAlways, 0);
  if (!out) {
    const uint32_t code = LastErrorCode();
    FileClose(in);
    Fail(code);
    return false;
  }
  const int inFd = posix::Descriptor(in);
  const int outFd = posix::Descriptor(out);
  bool ok = CopyContents(inFd, outFd);
  uint32_t code = ok ? 0 : LastErrorCode();
  if (ok) {
    struct stat st;
    if (fstat(inFd, &st) == 0) {
      const timespec times[2] = {st.st_atim, st.st_mtim};
      // A failed fchmod is ignored; a failed futimens fails the copy.
      fchmod(outFd, st.st_mode & 0777);  // permissions, never set-id bits
      if (futimens(outFd, times) != 0) {
        ok = false;
        code = posix::TranslateErrno(errno);
      }
    }
  }
  FileClose(in);
  // An error reported by closing the target, such as a deferred write error, also fails the copy.
  if (!FileClose(out) && ok) {
    ok = false;
    code = LastErrorCode();
  }
  // The target is removed on any failure after it was opened, even one that existed before:
  // kCreateAlways had already truncated it.
  if (!ok) {
    // Leave no half-written target behind.
    unlink(posix::NativeName(target).c_str());
    Fail(code);
  }
  return ok;
}

// Folders are refused. A link is removed without the sharing check, since that leaves its target
// alone. The sharing registry may refuse a regular file.
bool FileDelete(const char16_t* name) {
  if (!name || !*name) {
    Fail(kErrInvalidName);
    return false;
  }
  const std::string path = posix::NativeName(name);
  FileId id;
  bool isDir = false, isLink = false;
  if (!EntryId(path, &id, &isDir, &isLink)) {
    posix::FailErrnoFor(errno, path);
    return false;
  }
  if (isDir) {
    Fail(kErrAccessDenied);
    return false;
  }
  if (!isLink) {
    if (const uint32_t refused = ShareRegistry::CheckRemove(id)) {
      Fail(refused);
      return false;
    }
  }
  if (unlink(path.c_str()) != 0) {
    FailErrno(errno);
    return false;
  }
  return true;
}

namespace {

// Renames source to target, replacing a target file. `replaceOnly`: files only and never by copying,
// so that the target names the old or the new file at every moment (kErrNotSameDevice across devices).
bool MoveEntry(const char16_t* source, const char16_t* target, bool replaceOnly) {
  if (!source || !target || !*source || !*target) {
    Fail(kErrInvalidName);
    return false;
  }
  const std::string from = posix::NativeName(source);
  const std::string to = posix::NativeName(target);
  FileId fromId;
  bool fromDir = false, fromLink = false;
  if (!EntryId(from, &fromId, &fromDir, &fromLink)) {
    posix::FailErrnoFor(errno, from);
    return false;
  }
  // Replacing takes files only.
  if (replaceOnly && fromDir) {
    Fail(kErrAccessDenied);
    return false;
  }
  if (!fromLink && !fromDir) {
    if (const uint32_t refused = ShareRegistry::CheckRemove(fromId)) {
      Fail(refused);
      return false;
    }
  }
  FileId toId;
  bool toDir = false, toLink = false;
  if (EntryId(to, &toId, &toDir, &toLink)) {
    // Moving an entry onto itself succeeds without changing anything.
    if (SameEntry(from, to)) return true;  // a move onto itself
    // An existing folder is never replaced; the error depends on whether the source is a folder.
    if (toDir) {
      Fail(fromDir ? kErrAlreadyExists : kErrAccessDenied);
      return false;
    }
    if (fromDir) {
      Fail(kErrAlreadyExists);
      return false;
    }
    if (!toLink) {
      if (const uint32_t refused = ShareRegistry::CheckRemove(toId)) {
        Fail(refused);
        return false;
      }
    }
    // rename between two links of one file does nothing and reports success, which would keep both
    // names. The source's name is unlinked instead.
    if (!fromLink && fromId.volume == toId.volume && fromId.index == toId.index) {
      // Two links of one file: the target already holds the data; only the source's name goes.
      if (unlink(from.c_str()) != 0) {
        FailErrno(errno);
        return false;
      }
      return true;
    }
  }
  // rename replaces an existing target file in one step.
  if (rename(from.c_str(), to.c_str()) == 0) return true;
  if (errno != EXDEV) {
    posix::FailErrnoFor(errno, to);
    return false;
  }
  // Folders and replacements cannot fall back to copying across devices.
  if (fromDir || replaceOnly) {
    Fail(kErrNotSameDevice);
    return false;
  }
  // The copy overwrites an existing target; the source's name is then unlinked.
  if (!FileCopy(source, target, false)) return false;
  // As on Windows, a source that cannot be deleted after a complete copy leaves the move a success.
  unlink(from.c_str());
  return true;
}

}  // namespace

bool FileMove(const char16_t* source, const char16_t* target) { return MoveEntry(source, target, false); }

bool FileReplace(const char16_t* source, const char16_t* target) { return MoveEntry(source, target, true); }

bool DirectoryCreate(const char16_t* name) {
  if (!name || !*name) {
    Fail(kErrInvalidName);
    return false;
  }
  const std::string path = posix::NativeName(name);
  // The new folder gets 0777 less the umask.
  if (mkdir(path.c_str(), 0777) != 0) {
    posix::FailErrnoFor(errno, path);
    // A missing parent folder is reported as kErrPathNotFound.
    if (errno == ENOENT) Fail(kErrPathNotFound);
    return false;
  }
  return true;
}

bool DirectoryRemove(const char16_t* name) {
  if (!name || !*name) {
    Fail(kErrInvalidName);
    return false;
  }
  const std::string path = posix::NativeName(name);
  if (rmdir(path.c_str()) != 0) {
    // A name that is not a folder gives kErrDirectory.
    if (errno == ENOTDIR) {
      Fail(kErrDirectory);
    } else {
      posix::FailErrnoFor(errno, path);
    }
    return false;
  }
  return true;
}

}  // namespace ksw::plat

namespace ksw::plat {

bool IsLinkEntry(const char16_t* name) {
  if (!name || !*name) return false;
  struct stat st;
  // lstat, so only a link itself counts, not what it points at.
  return lstat(posix::NativeName(name).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool LinkRemove(const char16_t* name) {
  // Anything that is not a link, including a missing name, gives kErrAccessDenied and is left
  // alone.
  if (!IsLinkEntry(name)) {
    Fail(kErrAccessDenied);
    return false;
  }
  const std::string path = posix::NativeName(name);
  if (unlink(path.c_str()) != 0) {
    posix::FailErrnoFor(errno, path);
    return false;
  }
  return true;
}

bool FileTakePermissions(const char16_t* target, const char16_t* model) {
  if (!target || !*target) {
    Fail(kErrInvalidName);
    return false;
  }
  mode_t mode;
  struct stat st;
  // The model's mode is taken with its set-id and sticky bits (07777). A missing or unreadable
  // model falls back to the mode a new file would get.
  if (model && *model && stat(posix::NativeName(model).c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    // umask can only be read by setting it; it is put back at once.
    const mode_t mask = umask(022);
    umask(mask);
    // With the usual umask 022, the result is 0644.
    mode = 0666 & ~mask;
  }
  const std::string path = posix::NativeName(target);
  if (chmod(path.c_str(), mode) != 0) {
    posix::FailErrnoFor(errno, path);
    return false;
  }
  return true;
}

}  // namespace ksw::plat
