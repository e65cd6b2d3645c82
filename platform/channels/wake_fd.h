#pragma once
// A level-style wake-up descriptor for poll loops: readable after notify() until drain().
namespace channels {

class WakeFd {
public:
    WakeFd();
    ~WakeFd();
    WakeFd(const WakeFd&) = delete;
    WakeFd& operator=(const WakeFd&) = delete;

    int fd() const { return fd_; }
    void notify();
    void drain();

private:
    int fd_ = -1;
};

}  // namespace channels
