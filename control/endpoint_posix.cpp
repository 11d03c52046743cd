// The endpoint on Linux: a Unix-domain stream socket watched by the event
// loop (a GSource under wxGTK, the loop's own poll without a window).
#include "control/endpoint.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <list>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/evtloopsrc.h>

#include "control/folder.h"
#include "control/protocol.h"
#include "control/session.h"

namespace control {

namespace {

// Sends what it can of a line to a client that is being turned away.
void SayAndClose(int fd, const std::string& line)
{
    const std::string text = line + "\n";
    (void)!send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    close(fd);
}

wxEventLoopSource* Watch(int fd, wxEventLoopSourceHandler* handler, int flags)
{
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    return loop != nullptr ? loop->AddSourceForFD(fd, handler, flags) : nullptr;
}

bool Connectable(const std::string& path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    const bool live = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return live;
}

// The program named by a socket "morvik-<pid>.sock" is running.
bool ProgramRuns(const std::string& path)
{
    const std::size_t dash = path.rfind("/morvik-");
    if (dash == std::string::npos)
        return false;
    char* end = nullptr;
    const long pid = std::strtol(path.c_str() + dash + 8, &end, 10);
    if (pid <= 0 || end == nullptr || std::strcmp(end, ".sock") != 0 || pid == getpid())
        return false;
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

class PosixEndpoint;

class Client : public Output, public wxEventLoopSourceHandler {
public:
    Client(PosixEndpoint& owner, CardLink& link, int fd);
    ~Client() override;

    void Send(const std::string& line) override;
    void Close() override;
    bool Closing() const override { return closing_ || gone_; }
    void OnReadWaiting() override;
    void OnWriteWaiting() override;
    void OnExceptionWaiting() override;
    bool Gone() const { return gone_; }
    // Half a line has waited since that time point (max() when not).
    std::chrono::steady_clock::time_point HalfLineSince() const
    {
        return !gone_ && !closing_ && session_->HalfLine() ? lastInput_ : std::chrono::steady_clock::time_point::max();
    }
    void Evict();

private:
    void Flush();
    void SetWatch(bool output);
    void Drop();
    void GiveUp();

    PosixEndpoint& owner_;
    int fd_;
    std::string queued_;
    bool watchingOutput_ = false;
    bool closing_ = false;
    bool gone_ = false;
    std::chrono::steady_clock::time_point lastInput_ = std::chrono::steady_clock::now();
    wxEventLoopSource* source_ = nullptr;
    std::unique_ptr<Session> session_;
};

class PosixEndpoint : public Endpoint, public wxEventLoopSourceHandler {
public:
    PosixEndpoint(CardLink& link, int fd, std::string path) : link_(link), fd_(fd), path_(std::move(path)) {}
    ~PosixEndpoint() override
    {
        alive_->owner = nullptr;
        clients_.clear();
        delete source_;
        close(fd_);
        unlink(path_.c_str());
    }
    bool Listen()
    {
        source_ = Watch(fd_, this, wxEVENT_SOURCE_INPUT | wxEVENT_SOURCE_EXCEPTION);
        return source_ != nullptr;
    }
    std::string Address() const override { return path_; }

    void OnReadWaiting() override
    {
        for (;;) {
            const int fd = accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0)
                return;
            ucred cred{};
            socklen_t len = sizeof cred;
            if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != geteuid()) {
                SayAndClose(fd, ErrorLine(Error::Refused));
                continue;
            }
            Reap();
            if (clients_.size() >= static_cast<std::size_t>(kMaxClients) && !EvictHalfLine()) {
                SayAndClose(fd, ErrorLine(Error::TooManyClients));
                continue;
            }
            clients_.emplace_back(std::make_unique<Client>(*this, link_, fd));
        }
    }
    void OnWriteWaiting() override {}
    void OnExceptionWaiting() override {}

    // A client that has gone is deleted later, never inside its own call.
    void Later()
    {
        // The application object is a console one without a window
        // (--serve): not a wxApp, so not reached through wxTheApp.
        wxAppConsole* app = wxAppConsole::GetInstance();
        if (!reapQueued_ && app != nullptr) {
            reapQueued_ = true;
            app->CallAfter([alive = alive_] {
                if (*alive)
                    alive->owner->Reap();
            });
        }
    }
    // Makes room by closing the client that has left half a line the
    // longest, if that is over the limit.
    bool EvictHalfLine()
    {
        const auto limit = std::chrono::steady_clock::now() - kHalfLineLimit;
        Client* oldest = nullptr;
        for (const std::unique_ptr<Client>& c : clients_)
            if (c->HalfLineSince() <= limit && (oldest == nullptr || c->HalfLineSince() < oldest->HalfLineSince()))
                oldest = c.get();
        if (oldest == nullptr)
            return false;
        oldest->Evict();
        Reap();
        return true;
    }
    void Reap()
    {
        reapQueued_ = false;
        clients_.remove_if([](const std::unique_ptr<Client>& c) { return c->Gone(); });
    }

    struct Alive {
        PosixEndpoint* owner;
        explicit operator bool() const { return owner != nullptr; }
    };
    std::shared_ptr<Alive> alive_ = std::make_shared<Alive>(Alive{this});

private:
    CardLink& link_;
    int fd_;
    std::string path_;
    wxEventLoopSource* source_ = nullptr;
    std::list<std::unique_ptr<Client>> clients_;
    bool reapQueued_ = false;
};

Client::Client(PosixEndpoint& owner, CardLink& link, int fd) : owner_(owner), fd_(fd)
{
    SetWatch(false);
    session_ = std::make_unique<Session>(link, *this);
    Send(Session::Greeting(link.Snapshot()));
}

Client::~Client()
{
    session_.reset();
    delete source_;
    if (fd_ >= 0)
        close(fd_);
}

void Client::SetWatch(bool output)
{
    delete source_;
    source_ = Watch(fd_, this, wxEVENT_SOURCE_INPUT | wxEVENT_SOURCE_EXCEPTION | (output ? wxEVENT_SOURCE_OUTPUT : 0));
    watchingOutput_ = output;
}

void Client::Drop()
{
    if (gone_)
        return;
    gone_ = true;
    delete source_;
    source_ = nullptr;
    close(fd_);
    fd_ = -1;
    owner_.Later();
}

void Client::Send(const std::string& line)
{
    if (gone_ || closing_)
        return;
    if (queued_.size() + line.size() + 1 > kMaxQueuedOutput) {
        // Too far behind: what is queued goes, but for the rest of the line
        // being sent, and the client is told why before it is closed. It
        // gets nothing more, and what it sends is not read.
        const std::size_t lineEnd = queued_.find('\n');
        queued_.resize(lineEnd == std::string::npos ? 0 : lineEnd + 1);
        queued_ += ErrorLine(Error::TooSlow) + "\n";
        GiveUp();
        return;
    }
    queued_ += line;
    queued_ += '\n';
    Flush();
}

void Client::Close()
{
    GiveUp();
}

void Client::Evict()
{
    Send(ErrorLine(Error::Stalled));
    GiveUp();
}

// Closes the connection at once, its place free for another client. What
// is queued is sent as far as the socket takes it; a client that does not
// read gets a little more room for these last words, so that it still
// learns why once it reads what it left waiting.
void Client::GiveUp()
{
    if (gone_)
        return;
    closing_ = true;
    Flush();
    if (!gone_ && !queued_.empty()) {
        int room = 0;
        socklen_t size = sizeof room;
        if (getsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &room, &size) == 0 &&
            setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &room, sizeof room) == 0)  // doubles it
            (void)!send(fd_, queued_.data(), queued_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        queued_.clear();
    }
    if (gone_)
        return;
    // What the client sent and was not read would turn its end of file
    // into a reset: take it first (as much as is there now).
    char drop[4096];
    for (int i = 0; i < 64 && recv(fd_, drop, sizeof drop, MSG_DONTWAIT) > 0; ++i) {
    }
    Drop();
}

void Client::Flush()
{
    while (!queued_.empty() && !gone_) {
        const ssize_t n = send(fd_, queued_.data(), queued_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            queued_.erase(0, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!watchingOutput_)
                SetWatch(true);
            return;
        }
        if (n < 0 && errno == EINTR)
            continue;
        Drop();
        return;
    }
    // A closing client is dropped by GiveUp, once its last words are out.
    if (gone_ || closing_)
        return;
    if (watchingOutput_)
        SetWatch(false);
}

void Client::OnReadWaiting()
{
    if (gone_)
        return;
    if (closing_) {
        // Only the end of the connection matters now.
        char drop[4096];
        if (recv(fd_, drop, sizeof drop, MSG_DONTWAIT) == 0)
            Drop();
        return;
    }
    // One piece per wake: a client sending without pause gets its turn
    // between the ticks and the other clients, never the whole loop.
    char buffer[4096];
    {
        const ssize_t n = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            lastInput_ = std::chrono::steady_clock::now();
            session_->Receive(buffer, static_cast<std::size_t>(n));
            return;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return;
        // The client has gone (end of file or an error).
        Drop();
        return;
    }
}

void Client::OnWriteWaiting()
{
    if (!gone_)
        Flush();
}

void Client::OnExceptionWaiting()
{
    Drop();
}

}  // namespace

std::unique_ptr<Endpoint> Endpoint::Start(CardLink& link, std::string* why)
{
    const std::string folder = FolderPath();
    if (!PrepareFolder(folder, why))
        return nullptr;
    // Sockets left by programs that died are removed; a live one stays. A
    // program that has just bound its socket may not listen yet: a socket
    // whose program still runs is never taken for a dead one.
    for (const std::string& path : Sockets(folder)) {
        struct stat st;
        if (lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == geteuid() &&
            !ProgramRuns(path) && !Connectable(path))
            unlink(path.c_str());
    }
    const std::string path = folder + "/morvik-" + std::to_string(getpid()) + ".sock";
    sockaddr_un addr{};
    if (path.size() >= sizeof addr.sun_path) {
        *why = path + ": ścieżka za długa";
        return nullptr;
    }
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        *why = std::strerror(errno);
        return nullptr;
    }
    // The socket is made 0600 from the start, not changed afterwards.
    const mode_t old = umask(0177);
    const int bound = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    const int bindErrno = errno;
    umask(old);
    if (bound != 0 || listen(fd, 8) != 0) {
        *why = path + ": " + std::strerror(bound != 0 ? bindErrno : errno);
        close(fd);
        return nullptr;
    }
    auto endpoint = std::make_unique<PosixEndpoint>(link, fd, path);
    if (!endpoint->Listen()) {
        *why = "brak pętli zdarzeń";
        return nullptr;
    }
    return endpoint;
}

}  // namespace control
