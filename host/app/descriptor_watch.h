#pragma once
// A descriptor the host watches for the application on the UI thread; dropping the watch
// ends it. See HostServices::watch_readable.
namespace host {

class DescriptorWatch {
public:
    virtual ~DescriptorWatch() = default;
};

}  // namespace host
