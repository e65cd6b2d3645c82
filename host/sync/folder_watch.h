#pragma once
// Hears of files written, renamed into, or removed from one folder through inotify, so that a
// quiet folder costs nothing. The descriptor becomes readable when something happened.
#include <string>

#include "platform/base/result.h"

namespace host {

class FolderWatch {
public:
    static base::Result<FolderWatch> open(const std::string& folder);
    ~FolderWatch();
    FolderWatch(FolderWatch&& other) noexcept;
    FolderWatch& operator=(FolderWatch&&) = delete;

    int fd() const { return fd_; }
    // Reads every pending event; true when one concerned a change file.
    bool drain();

private:
    explicit FolderWatch(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace host
