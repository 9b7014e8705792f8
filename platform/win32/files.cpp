// Files and folder scans over POSIX. Handles are table positions offset well away from 0
// and from all ones, so that neither is ever handed out.
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32/paths.h"
#include "platform/win32/win32.h"
#include "platform/win32/sync.h"

namespace {

// The Win32 file, folder scan and current-folder calls are served here with POSIX calls. Names
// pass through PathToNative first, except a scan's wildcard part. CreateFile and FindFirstFile
// store a descriptor or an open directory in g_fds or g_finds and hand out base plus position;
// later calls turn that number back into the entry. g_lock guards both tables: file transfers hold
// it just for the lookup, while scans hold it as they read the directory. Positions are reused
// after CloseHandle or FindClose, so a handle means nothing once closed.
constexpr uintptr_t kFileBase = 0x10000;
constexpr uintptr_t kFindBase = 0x20000;

std::mutex g_lock;
std::vector<int> g_fds;  // -1 marks a free place

struct FindState {
    bool used = false;
    std::string folder;
    std::string pattern;
    DIR* dir = nullptr;
};
std::vector<FindState> g_finds;

// The caller must hold g_lock. Handle 0x10002 gives g_fds[2]; a value outside the table or a freed
// place gives -1, which CloseHandle takes as "not a file".
int FdOf(HANDLE h) {
    uintptr_t v = reinterpret_cast<uintptr_t>(h);
    if (v < kFileBase || v >= kFileBase + g_fds.size()) return -1;
    return g_fds[v - kFileBase];
}

// The lock ends with the lookup, so a slow read or write on one file does not hold up calls on
// others.
int LockedFdOf(HANDLE h) {
    std::lock_guard<std::mutex> lock(g_lock);
    return FdOf(h);
}

HANDLE NewFileHandle(int fd) {
    for (size_t i = 0; i < g_fds.size(); ++i)
        if (g_fds[i] < 0) {
            g_fds[i] = fd;
            return reinterpret_cast<HANDLE>(kFileBase + i);
        }
    g_fds.push_back(fd);
    return reinterpret_cast<HANDLE>(kFileBase + g_fds.size() - 1);
}

// The caller must hold g_lock for as long as it uses the pointer, since a new scan can grow
// g_finds and move its entries.
FindState* FindOf(HANDLE h) {
    uintptr_t v = reinterpret_cast<uintptr_t>(h);
    if (v < kFindBase || v >= kFindBase + g_finds.size() || !g_finds[v - kFindBase].used) return nullptr;
    return &g_finds[v - kFindBase];
}

// Windows "*." matches names without a dot, and the folder's own "." and ".."; otherwise
// the usual wildcards, without case.
bool PatternMatches(const std::string& pattern, const char* name) {
    if (pattern == "*.") return strchr(name, '.') == nullptr || !strcmp(name, ".") || !strcmp(name, "..");
    // fnmatch would demand a real dot for "*.*", but in Windows that mask also lists names such as
    // README.
    if (pattern == "*.*" || pattern == "*") return true;
    return fnmatch(pattern.c_str(), name, FNM_CASEFOLD) == 0;
}

// The position of f.dir is the whole state of a scan, so each call carries on after the last
// match. Entries that stat cannot reach, such as a link to nothing, are passed over.
bool NextMatch(FindState& f, WIN32_FIND_DATA* data) {
    while (dirent* e = readdir(f.dir)) {
        if (!PatternMatches(f.pattern, e->d_name)) continue;
        std::string full = f.folder + "/" + e->d_name;
        struct stat st;
        if (stat(full.c_str(), &st) != 0) continue;
        // Zeroing first also supplies the terminator, which strncpy leaves out when a name fills
        // all the bytes it may copy.
        memset(data, 0, sizeof(*data));
        data->dwFileAttributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
        data->nFileSizeLow = static_cast<DWORD>(st.st_size);
        strncpy(data->cFileName, e->d_name, MAX_PATH - 1);
        return true;
    }
    return false;
}

// Whether a file about to be written may be: a path inside the player folder (the current
// folder) must stay inside it once links are followed, so that no link in between leads
// out. The last component itself is never followed (O_NOFOLLOW at the open).
bool WriteStaysInside(const std::string& path) {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return false;
    const std::string folder = cwd;
    const bool relative = path.empty() || path[0] != '/';
    // The character after the prefix must be a separator: with folder "/home/u", the path
    // "/home/user/x" shares the prefix but lies outside.
    const bool inside = relative || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                                     (folder == "/" || path[folder.size()] == '/'));
    if (!inside) return true;  // a path the caller chose elsewhere: only its last link is refused
    const size_t slash = path.find_last_of('/');
    // The parent is resolved, not the file, because the file may not exist yet. "a/b.dat" gives
    // "a", "b.dat" gives "." and "/b" gives "/". A relative "../x" counts as inside at first, then
    // fails because ".." resolves to a folder outside.
    const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    char real[PATH_MAX];
    if (!realpath(parent.c_str(), real)) return false;
    const std::string r = real;
    return r == folder || folder == "/" || (r.size() > folder.size() && r.compare(0, folder.size(), folder) == 0 &&
                                            r[folder.size()] == '/');
}

}  // namespace

// Opens regular files only. The open itself never blocks (a FIFO or a device would wait
// for a peer for ever); the type is checked on the open descriptor, then blocking reads
// and writes are restored. Files opened for writing are not followed through a link.
HANDLE CreateFile(const char* name, DWORD access, DWORD, void*, DWORD disposition, DWORD, HANDLE) {
    if (!name || !name[0]) return INVALID_HANDLE_VALUE;
    std::string path = PathToNative(name);
    int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    if ((access & GENERIC_READ) && (access & GENERIC_WRITE)) flags |= O_RDWR;
    else if (access & GENERIC_WRITE) flags |= O_WRONLY;
    else flags |= O_RDONLY;
    switch (disposition) {
        case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
        case CREATE_ALWAYS: flags |= O_CREAT; break;  // truncated once known to be a regular file
        case OPEN_ALWAYS: flags |= O_CREAT; break;
        case TRUNCATE_EXISTING: break;
        default: break;  // OPEN_EXISTING
    }
    // Creating a file changes the folder even with read access alone, so it comes under the same
    // rules as writing.
    const bool writes = (access & GENERIC_WRITE) || (flags & O_CREAT);
    if (writes) {
        flags |= O_NOFOLLOW;
        if (!WriteStaysInside(path)) return INVALID_HANDLE_VALUE;
    }
    int fd = open(path.c_str(), flags, 0644);
    if (fd < 0) return INVALID_HANDLE_VALUE;
    struct stat st;
    // Emptying waits until fstat has shown a regular file, which is why O_TRUNC is not among the
    // open flags.
    const bool truncate = (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING) && (access & GENERIC_WRITE);
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 ||
        (truncate && ftruncate(fd, 0) != 0)) {
        close(fd);
        return INVALID_HANDLE_VALUE;
    }
    std::lock_guard<std::mutex> lock(g_lock);
    return NewFileHandle(fd);
}

// Short reads are continued until count bytes or the end of the file. Reaching the end is success
// with a smaller *done, 0 when already there; after an error *done stays 0 even if some bytes
// arrived.
BOOL ReadFile(HANDLE file, void* buffer, DWORD count, DWORD* done, void*) {
    if (done) *done = 0;
    int fd = LockedFdOf(file);
    if (fd < 0 || (!buffer && count)) return FALSE;
    DWORD total = 0;
    while (total < count) {
        ssize_t n = read(fd, static_cast<char*>(buffer) + total, count - total);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return FALSE;
        if (n == 0) break;
        total += static_cast<DWORD>(n);
    }
    if (done) *done = total;
    return TRUE;
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD count, DWORD* done, void*) {
    if (done) *done = 0;
    int fd = LockedFdOf(file);
    if (fd < 0 || (!buffer && count)) return FALSE;
    DWORD total = 0;
    while (total < count) {
        ssize_t n = write(fd, static_cast<const char*>(buffer) + total, count - total);
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes counts as failure, because repeating it might loop without end.
        if (n <= 0) return FALSE;
        total += static_cast<DWORD>(n);
    }
    if (done) *done = total;
    return TRUE;
}

DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD method) {
    int fd = LockedFdOf(file);
    if (fd < 0) return INVALID_SET_FILE_POINTER;
    int64_t offset = distance;
    // The low half goes through uint32_t so that its sign does not spill into the high half: high
    // 1 with low -1 gives 0x1FFFFFFFF. Without a high part, distance keeps its sign, and -4 moves
    // back four bytes.
    if (distanceHigh) offset = (static_cast<int64_t>(*distanceHigh) << 32) | static_cast<uint32_t>(distance);
    int whence = method == FILE_CURRENT ? SEEK_CUR : method == FILE_END ? SEEK_END : SEEK_SET;
    off_t r = lseek(fd, offset, whence);
    if (r < 0) return INVALID_SET_FILE_POINTER;
    if (distanceHigh) *distanceHigh = static_cast<LONG>(r >> 32);
    return static_cast<DWORD>(r);
}

DWORD GetFileSize(HANDLE file, DWORD* sizeHigh) {
    int fd = LockedFdOf(file);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) return INVALID_FILE_SIZE;
    // A size of 0x140000000 is returned as high 1 and low 0x40000000.
    if (sizeHigh) *sizeHigh = static_cast<DWORD>(static_cast<uint64_t>(st.st_size) >> 32);
    if (!sizeHigh && static_cast<uint64_t>(st.st_size) >= INVALID_FILE_SIZE) return INVALID_FILE_SIZE;
    return static_cast<DWORD>(st.st_size);
}

BOOL CloseHandle(HANDLE handle) {
    std::lock_guard<std::mutex> lock(g_lock);
    uintptr_t v = reinterpret_cast<uintptr_t>(handle);
    // The lookup, the freeing of the place and the close happen under one lock, so NewFileHandle
    // cannot reuse the place halfway through.
    int fd = FdOf(handle);
    if (fd < 0) return SyncCloseHandle(handle);  // an event or a thread
    g_fds[v - kFileBase] = -1;
    return close(fd) == 0 ? TRUE : FALSE;
}

BOOL DeleteFile(const char* name) { return name && unlink(PathToNative(name).c_str()) == 0 ? TRUE : FALSE; }

BOOL MoveFileEx(const char* from, const char* to, DWORD flags) {
    if (!from || !to) return FALSE;
    const std::string source = PathToNative(from), target = PathToNative(to);
    struct stat st;
    // rename replaces an existing target by itself, so without the flag the target must be looked
    // for first. PathToNative has already matched case, so "SAVE.DAT" is found where "save.dat"
    // exists.
    if (!(flags & MOVEFILE_REPLACE_EXISTING) && stat(target.c_str(), &st) == 0) return FALSE;
    return rename(source.c_str(), target.c_str()) == 0 ? TRUE : FALSE;
}

BOOL CreateDirectory(const char* name, void*) {
    return name && mkdir(PathToNative(name).c_str(), 0755) == 0 ? TRUE : FALSE;
}

DWORD GetFileAttributes(const char* name) {
    struct stat st;
    if (!name || stat(PathToNative(name).c_str(), &st) != 0) return INVALID_FILE_ATTRIBUTES;
    return S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}

HANDLE FindFirstFile(const char* pattern, WIN32_FIND_DATA* data) {
    if (!pattern || !data) return INVALID_HANDLE_VALUE;
    std::string p = pattern;
    // "PROG\Pal\*.pal" splits into the folder "PROG\Pal" and the mask "*.pal"; a pattern without a
    // separator scans the current folder.
    size_t cut = p.find_last_of("\\/");
    std::string folder = cut == std::string::npos ? "." : PathToNative(p.substr(0, cut).c_str());
    if (folder.empty()) folder.assign(1, '/');  // the root
    std::string mask = cut == std::string::npos ? p : p.substr(cut + 1);
    DIR* dir = opendir(folder.c_str());
    if (!dir) return INVALID_HANDLE_VALUE;
    std::lock_guard<std::mutex> lock(g_lock);
    size_t slot = 0;
    while (slot < g_finds.size() && g_finds[slot].used) ++slot;
    if (slot == g_finds.size()) g_finds.emplace_back();
    FindState& f = g_finds[slot];
    f = FindState{true, folder, mask, dir};
    // A scan without a match gives back its directory and place here, as the caller gets no handle
    // to close.
    if (!NextMatch(f, data)) {
        closedir(dir);
        f = FindState{};
        return INVALID_HANDLE_VALUE;
    }
    return reinterpret_cast<HANDLE>(kFindBase + slot);
}

// FALSE at the end of the scan leaves the directory open until FindClose.
BOOL FindNextFile(HANDLE find, WIN32_FIND_DATA* data) {
    std::lock_guard<std::mutex> lock(g_lock);
    FindState* f = FindOf(find);
    if (!f || !data) return FALSE;
    return NextMatch(*f, data) ? TRUE : FALSE;
}

BOOL FindClose(HANDLE find) {
    std::lock_guard<std::mutex> lock(g_lock);
    FindState* f = FindOf(find);
    if (!f) return FALSE;
    closedir(f->dir);
    *f = FindState{};
    return TRUE;
}

DWORD GetCurrentDirectory(DWORD size, char* buffer) {
    char tmp[4096];
    if (!getcwd(tmp, sizeof tmp)) return 0;
    DWORD n = static_cast<DWORD>(strlen(tmp));
    // For "/home/u" (7 characters) a size of 7 returns 8 and copies nothing; a size of 8 copies
    // the text and returns 7.
    if (!buffer || size <= n) return n + 1;  // the size needed, terminator included
    memcpy(buffer, tmp, n + 1);
    return n;
}

// The current folder belongs to the whole process, and it is also the folder that WriteStaysInside
// measures against.
BOOL SetCurrentDirectory(const char* path) {
    return path && chdir(PathToNative(path).c_str()) == 0 ? TRUE : FALSE;
}
