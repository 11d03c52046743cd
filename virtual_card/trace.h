// The virtual card's trace: one line for everything on the line.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace vcard {

// CLOCK_MONOTONIC in milliseconds.
uint64_t NowMs();

class Trace {
public:
    bool Open(const std::string& where)
    {
        if (where.empty())
            return true;
        if (where == "-") {
            fd_ = STDERR_FILENO;
            return true;
        }
        fd_ = open(where.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        owned_ = fd_ >= 0;
        return fd_ >= 0;
    }
    ~Trace()
    {
        if (owned_)
            close(fd_);
    }
    void Line(const char* kind, const std::string& bytes)
    {
        if (fd_ < 0)
            return;
        static const char digits[] = "0123456789ABCDEF";
        std::string hex, text;
        for (const char ch : bytes) {
            const auto c = static_cast<uint8_t>(ch);
            hex += digits[c >> 4];
            hex += digits[c & 15];
            text += (c >= 0x21 && c <= 0x7E) ? static_cast<char>(c) : '.';
        }
        if (bytes.empty())
            hex = text = "-";
        const std::string line =
            std::to_string(NowMs()) + " " + kind + " " + hex + " " + text + "\n";
        // One write per line, so that lines never interleave.
        if (write(fd_, line.data(), line.size()) < 0) {
        }
    }

private:
    int fd_ = -1;
    bool owned_ = false;
};

}  // namespace vcard
