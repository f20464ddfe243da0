// Safe replacement of an output file (replacement.cpp).
#pragma once

#include <string>

namespace orvik::host {

// A file written in `target`'s folder and renamed onto it only by commit(): a failed or
// interrupted render leaves `target` as it was and no partial file behind. The unfinished
// file has no name where the file system allows it, so even SIGKILL leaves nothing.
// An existing `target` that is not a regular file (a device, a FIFO, a link to one) is refused.
class ReplacementFile {
public:
    explicit ReplacementFile(const std::string& target);  // throws HostError
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    int fd() const { return fd_; }
    void write(const std::string& bytes);  // throws HostError
    void commit();                         // throws HostError

private:
    std::string shown_;   // OUT as the user gave it, for messages
    std::string target_;  // the file replaced: OUT, or where its links lead
    std::string dir_;
    std::string temp_;  // the temporary's name, once it has one
    int fd_ = -1;
    int slot_ = -1;
    bool committed_ = false;
};

// Whether two paths name one file (through links too), whether or not it exists yet.
bool sameFile(const std::string& a, const std::string& b);

}  // namespace orvik::host
