// The endpoint on Windows: a named pipe, \\.\pipe\morvik-<user SID>-<pid>,
// whose DACL grants only the current user, remote clients rejected, at most
// kMaxClients clients at once. A thread of the endpoint's own does the
// overlapped pipe I/O and nothing else; the requests run on the event loop's
// thread (the Session and the link are not thread-safe): the I/O thread
// hands each piece read to it through the event queue and reads the next
// only once it was taken, and writes what the sessions queued. It waits on
// its events without a timeout, so an idle endpoint wakes nobody.
//
// One instance more than there are places waits while all are taken, so
// that a newcomer is seen: the event loop then makes room by closing the
// client that has left half a line longest (over kHalfLineLimit), or tells
// the newcomer there is no place.
#include "control/endpoint.h"

#include <chrono>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <wx/event.h>

#include "control/folder.h"
#include "control/pipe_msw.h"
#include "control/protocol.h"
#include "control/session.h"

namespace control {

namespace {

constexpr DWORD kChunk = 4096;
constexpr DWORD kPipeBuffer = 64 * 1024;
// The places and one for a newcomer while all are taken. The endpoint
// counts its instances itself: the system is left no limit, since an
// instance closed with its last words unread lives on until the client
// closes its end, and must not stand in the way.
constexpr std::size_t kInstances = kMaxClients + 1;

// What the two threads share of one connection, under the endpoint's lock.
struct Channel {
    std::string out;           // queued by the session, not yet being written
    std::size_t writing = 0;   // bytes being written
    bool close = false;        // end the connection once all queued has gone
    bool giveUp = false;       // end it at once, after what the pipe takes now
    bool readOn = true;        // the last piece was taken: read the next
};

// One connected pipe instance, the I/O thread's alone.
struct Pipe {
    HANDLE handle = INVALID_HANDLE_VALUE;
    OVERLAPPED readOv{};
    OVERLAPPED writeOv{};
    bool reading = false;
    bool writing = false;
    // False once the last words went whole into the pipe: closed without
    // disconnecting, the client still reads them, then its end.
    bool disconnect = true;
    char in[kChunk];
    std::string out;
    std::shared_ptr<Channel> channel;

    explicit Pipe(HANDLE h) : handle(h)
    {
        readOv.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        writeOv.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        channel = std::make_shared<Channel>();
    }
    ~Pipe()
    {
        if (reading || writing) {
            CancelIoEx(handle, nullptr);
            DWORD n;
            if (reading)
                GetOverlappedResult(handle, &readOv, &n, TRUE);
            if (writing)
                GetOverlappedResult(handle, &writeOv, &n, TRUE);
        }
        if (disconnect)
            DisconnectNamedPipe(handle);
        CloseHandle(handle);
        CloseHandle(readOv.hEvent);
        CloseHandle(writeOv.hEvent);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
};

class MswEndpoint;

// A client on the event loop's thread: its session and its side of the
// channel.
class Client : public Output {
public:
    Client(MswEndpoint& owner, CardLink& link, std::shared_ptr<Channel> channel);
    ~Client() override { session_.reset(); }

    void Send(const std::string& line) override;
    void Close() override;
    bool Closing() const override { return closing_; }
    void Received(const std::string& piece);
    // Half a line has waited since that time point (max() when not).
    std::chrono::steady_clock::time_point HalfLineSince() const
    {
        return !closing_ && session_->HalfLine() ? lastInput_ : std::chrono::steady_clock::time_point::max();
    }
    // Closes it at once to make room, told why.
    void Evict();

private:
    MswEndpoint& owner_;
    std::shared_ptr<Channel> channel_;
    bool closing_ = false;
    std::chrono::steady_clock::time_point lastInput_ = std::chrono::steady_clock::now();
    std::unique_ptr<Session> session_;
};

class MswEndpoint : public Endpoint, public wxEvtHandler {
public:
    MswEndpoint(CardLink& link, HANDLE first, std::wstring pipePath, HANDLE entry, std::string address)
        : link_(link), listening_(first), pipePath_(std::move(pipePath)), entry_(entry),
          address_(std::move(address))
    {
        wake_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        connectOv_.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }

    ~MswEndpoint() override
    {
        if (thread_.joinable()) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                stopping_ = true;
            }
            SetEvent(wake_);
            thread_.join();
        }
        clients_.clear();
        pipes_.clear();
        StopListening();
        CloseHandle(connectOv_.hEvent);
        CloseHandle(wake_);
        // The entry was opened to be deleted when closed.
        CloseHandle(entry_);
    }

    bool Run()
    {
        if (wake_ == nullptr || connectOv_.hEvent == nullptr)
            return false;
        thread_ = std::thread([this] { Loop(); });
        return true;
    }

    std::string Address() const override { return address_; }

    std::mutex& Lock() { return mutex_; }
    void Wake() { SetEvent(wake_); }

private:
    // --- the event loop's thread

    void Connected(const std::shared_ptr<Channel>& channel)
    {
        std::size_t open = 0;
        for (const auto& c : clients_)
            open += c.second->Closing() ? 0 : 1;
        if (open >= static_cast<std::size_t>(kMaxClients) && !EvictHalfLine()) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                channel->out = ErrorLine(Error::TooManyClients) + "\n";
                channel->close = true;
            }
            Wake();
            return;
        }
        clients_[channel.get()] = std::make_unique<Client>(*this, link_, channel);
    }

    // Makes room by closing the client that has left half a line the
    // longest, if that is over the limit.
    bool EvictHalfLine()
    {
        const auto limit = std::chrono::steady_clock::now() - kHalfLineLimit;
        Client* oldest = nullptr;
        for (const auto& c : clients_)
            if (c.second->HalfLineSince() <= limit &&
                (oldest == nullptr || c.second->HalfLineSince() < oldest->HalfLineSince()))
                oldest = c.second.get();
        if (oldest == nullptr)
            return false;
        oldest->Evict();
        return true;
    }

    void Piece(const std::shared_ptr<Channel>& channel, const std::string& piece)
    {
        const auto c = clients_.find(channel.get());
        if (c != clients_.end())
            c->second->Received(piece);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            channel->readOn = true;
        }
        Wake();
    }

    void Gone(const std::shared_ptr<Channel>& channel) { clients_.erase(channel.get()); }

    // --- the I/O thread

    void Loop()
    {
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (stopping_)
                    return;
            }
            // A client that goes frees a slot: listen again, and serve
            // whoever came.
            for (bool freed = true; freed;) {
                freed = false;
                Accept();
                for (auto p = pipes_.begin(); p != pipes_.end();) {
                    if (Service(**p)) {
                        ++p;
                        continue;
                    }
                    const std::shared_ptr<Channel> channel = (*p)->channel;
                    p = pipes_.erase(p);
                    listenFailed_ = false;
                    freed = true;
                    CallAfter([this, channel] { Gone(channel); });
                }
            }
            std::vector<HANDLE> events{wake_};
            if (listening_ != INVALID_HANDLE_VALUE)
                events.push_back(connectOv_.hEvent);
            for (const auto& p : pipes_) {
                if (p->reading)
                    events.push_back(p->readOv.hEvent);
                if (p->writing)
                    events.push_back(p->writeOv.hEvent);
            }
            WaitForMultipleObjects(static_cast<DWORD>(events.size()), events.data(), FALSE, INFINITE);
        }
    }

    void StopListening()
    {
        if (listening_ == INVALID_HANDLE_VALUE)
            return;
        if (connecting_) {
            CancelIoEx(listening_, &connectOv_);
            DWORD n;
            GetOverlappedResult(listening_, &connectOv_, &n, TRUE);
            connecting_ = false;
        }
        CloseHandle(listening_);
        listening_ = INVALID_HANDLE_VALUE;
    }

    // Keeps one instance waiting for a client while there is room, and
    // takes a client that has come.
    void Accept()
    {
        // A client may come and go before it is taken; an instance that
        // keeps failing is not retried until a client goes.
        int failures = 0;
        for (;;) {
            if (listening_ == INVALID_HANDLE_VALUE) {
                if (listenFailed_ || pipes_.size() >= kInstances)
                    return;
                listening_ = CreateNamedPipeW(pipePath_.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                              PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT |
                                                  PIPE_REJECT_REMOTE_CLIENTS,
                                              PIPE_UNLIMITED_INSTANCES, kPipeBuffer, kPipeBuffer, 0,
                                              user_.Attributes());
                if (listening_ == INVALID_HANDLE_VALUE) {
                    // Tried again when a client goes.
                    listenFailed_ = true;
                    return;
                }
            }
            // ConnectNamedPipe on an overlapped instance returns at once:
            // a client is there already, or it will be (the event tells).
            if (!connecting_ && !ConnectNamedPipe(listening_, &connectOv_)) {
                const DWORD error = GetLastError();
                if (error == ERROR_IO_PENDING) {
                    connecting_ = true;
                } else if (error != ERROR_PIPE_CONNECTED) {
                    // A client that came and went at once, or worse: this
                    // instance is given up.
                    CloseHandle(listening_);
                    listening_ = INVALID_HANDLE_VALUE;
                    if (++failures == 4)
                        break;
                    continue;
                }
            }
            if (connecting_) {
                DWORD n;
                if (GetOverlappedResult(listening_, &connectOv_, &n, FALSE)) {
                    connecting_ = false;
                } else if (GetLastError() == ERROR_IO_INCOMPLETE) {
                    return;
                } else {
                    connecting_ = false;
                    CloseHandle(listening_);
                    listening_ = INVALID_HANDLE_VALUE;
                    if (++failures == 4)
                        break;
                    continue;
                }
            }
            pipes_.push_back(std::make_unique<Pipe>(listening_));
            listening_ = INVALID_HANDLE_VALUE;
            const std::shared_ptr<Channel> channel = pipes_.back()->channel;
            CallAfter([this, channel] { Connected(channel); });
        }
        listenFailed_ = true;
    }

    // Finishes what has completed on a pipe and starts what is due; false
    // when the connection has ended.
    bool Service(Pipe& p)
    {
        DWORD n = 0;
        if (p.reading) {
            if (GetOverlappedResult(p.handle, &p.readOv, &n, FALSE)) {
                p.reading = false;
                if (n > 0) {
                    const std::shared_ptr<Channel> channel = p.channel;
                    std::string piece(p.in, n);
                    CallAfter([this, channel, piece] { Piece(channel, piece); });
                } else {
                    std::lock_guard<std::mutex> lock(mutex_);
                    p.channel->readOn = true;
                }
            } else if (GetLastError() != ERROR_IO_INCOMPLETE) {
                p.reading = false;
                return false;  // the client has gone
            }
        }
        if (p.writing) {
            if (GetOverlappedResult(p.handle, &p.writeOv, &n, FALSE)) {
                p.writing = false;
                p.out.erase(0, n);
                std::lock_guard<std::mutex> lock(mutex_);
                p.channel->writing = p.out.size();
            } else if (GetLastError() != ERROR_IO_INCOMPLETE) {
                p.writing = false;
                return false;
            }
        }
        bool read = false, close = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            Channel& c = *p.channel;
            close = c.giveUp;
        }
        if (close) {
            GiveUp(p);
            return false;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            Channel& c = *p.channel;
            if (!p.writing && p.out.empty() && !c.out.empty()) {
                p.out.swap(c.out);
                c.writing = p.out.size();
            }
            read = !p.reading && c.readOn;
            if (read)
                c.readOn = false;
            close = c.close && c.out.empty() && p.out.empty();
        }
        if (close) {
            // All written: the client reads its last words, then its end.
            p.disconnect = false;
            return false;
        }
        if (!p.writing && !p.out.empty()) {
            if (!WriteFile(p.handle, p.out.data(), static_cast<DWORD>(p.out.size()), nullptr, &p.writeOv) &&
                GetLastError() != ERROR_IO_PENDING)
                return false;
            // Done at once or later, the event tells.
            p.writing = true;
        }
        if (read) {
            if (!ReadFile(p.handle, p.in, kChunk, nullptr, &p.readOv) && GetLastError() != ERROR_IO_PENDING)
                return false;
            p.reading = true;
        }
        return true;
    }

    // The connection ends now: what is being written is cut short (its
    // line finished), and the rest goes if the pipe takes it at once. If it
    // does, the client still reads it; if not, the client does not read,
    // and the instance is disconnected, so that its place is free even while
    // the client keeps its end open.
    void GiveUp(Pipe& p)
    {
        std::size_t sent = 0;
        if (p.writing) {
            CancelIoEx(p.handle, &p.writeOv);
            DWORD n = 0;
            GetOverlappedResult(p.handle, &p.writeOv, &n, TRUE);
            p.writing = false;
            sent = n;
        }
        std::string last;
        if (sent > 0 && p.out[sent - 1] != '\n') {
            const std::size_t end = p.out.find('\n', sent);
            last = p.out.substr(sent, end == std::string::npos ? std::string::npos : end + 1 - sent);
        }
        p.out.clear();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            last += p.channel->out;  // never more than the last words now
            p.channel->out.clear();
        }
        p.disconnect = true;
        if (last.empty())
            return;
        if (WriteFile(p.handle, last.data(), static_cast<DWORD>(last.size()), nullptr, &p.writeOv)) {
            p.disconnect = false;
            return;
        }
        if (GetLastError() != ERROR_IO_PENDING)
            return;
        DWORD n = 0;
        if (GetOverlappedResult(p.handle, &p.writeOv, &n, FALSE)) {
            p.disconnect = false;
            return;
        }
        CancelIoEx(p.handle, &p.writeOv);
        GetOverlappedResult(p.handle, &p.writeOv, &n, TRUE);
    }

    CardLink& link_;
    UserOnly user_;
    HANDLE listening_;
    std::wstring pipePath_;
    HANDLE entry_;
    std::string address_;
    HANDLE wake_ = nullptr;
    OVERLAPPED connectOv_{};
    bool connecting_ = false;
    bool listenFailed_ = false;
    std::thread thread_;
    std::mutex mutex_;
    bool stopping_ = false;                          // under mutex_
    std::list<std::unique_ptr<Pipe>> pipes_;         // the I/O thread's
    std::map<Channel*, std::unique_ptr<Client>> clients_;  // the event loop's
};

Client::Client(MswEndpoint& owner, CardLink& link, std::shared_ptr<Channel> channel)
    : owner_(owner), channel_(std::move(channel))
{
    session_ = std::make_unique<Session>(link, *this);
    Send(Session::Greeting(link.Snapshot()));
}

void Client::Send(const std::string& line)
{
    if (closing_)
        return;
    {
        std::lock_guard<std::mutex> lock(owner_.Lock());
        Channel& c = *channel_;
        if (c.out.size() + c.writing + line.size() + 1 > kMaxQueuedOutput) {
            // Too far behind: what waits goes, the client is told why, and
            // it gets nothing more. (What is being written is whole lines.)
            c.out = ErrorLine(Error::TooSlow) + "\n";
            c.close = true;
            c.giveUp = true;
            closing_ = true;
        } else {
            c.out += line;
            c.out += '\n';
        }
    }
    owner_.Wake();
}

void Client::Close()
{
    closing_ = true;
    {
        std::lock_guard<std::mutex> lock(owner_.Lock());
        channel_->close = true;
    }
    owner_.Wake();
}

void Client::Evict()
{
    Send(ErrorLine(Error::Stalled));
    closing_ = true;
    {
        std::lock_guard<std::mutex> lock(owner_.Lock());
        channel_->close = true;
        channel_->giveUp = true;
    }
    owner_.Wake();
}

void Client::Received(const std::string& piece)
{
    // Once closing, what it sends is not read; only its end matters.
    if (!closing_) {
        lastInput_ = std::chrono::steady_clock::now();
        session_->Receive(piece.data(), piece.size());
    }
}

bool ProcessRuns(unsigned long pid)
{
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (process == nullptr)
        return GetLastError() == ERROR_ACCESS_DENIED;
    const bool runs = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return runs;
}

std::string Why(const std::string& what, DWORD error)
{
    return what + ": błąd " + std::to_string(error);
}

}  // namespace

std::unique_ptr<Endpoint> Endpoint::Start(CardLink& link, std::string* why)
{
    UserOnly user;
    if (!user.Valid()) {
        *why = Why("brak tożsamości użytkownika", GetLastError());
        return nullptr;
    }
    const std::string folder = FolderPath();
    if (!PrepareFolder(folder, why))
        return nullptr;
    // Entries left by programs that died (normally their entries go with
    // them): removed when nobody serves the pipe and the program has ended.
    // A live program's entry cannot be deleted anyway: it holds it open.
    for (const std::string& path : Sockets(folder)) {
        const std::wstring name = Wide(path.substr(path.rfind('\\') + 1));
        const unsigned long pid = PidOfName(user.SidText(), name);
        if (pid == 0 || ProcessRuns(pid))
            continue;
        if (!WaitNamedPipeW(PipePath(name).c_str(), 1) && GetLastError() == ERROR_FILE_NOT_FOUND)
            DeleteFileW(Wide(path).c_str());
    }
    const std::wstring name = PipeName(user.SidText(), GetCurrentProcessId());
    const std::wstring pipePath = PipePath(name);
    // The first instance: where the name is taken already (by anyone), no
    // endpoint rather than a share of another's.
    const HANDLE first = CreateNamedPipeW(
        pipePath.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, PIPE_UNLIMITED_INSTANCES,
        kPipeBuffer, kPipeBuffer, 0, user.Attributes());
    if (first == INVALID_HANDLE_VALUE) {
        *why = Why(Utf8(pipePath), GetLastError());
        return nullptr;
    }
    // The entry, made after the pipe so that a listed program always
    // answers, and deleted by the system when the program ends.
    const std::string entryPath = folder + "\\" + Utf8(name);
    DeleteFileW(Wide(entryPath).c_str());
    const HANDLE entry = CreateFileW(Wide(entryPath).c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (entry == INVALID_HANDLE_VALUE) {
        *why = Why(entryPath, GetLastError());
        CloseHandle(first);
        return nullptr;
    }
    auto endpoint = std::make_unique<MswEndpoint>(link, first, pipePath, entry, Utf8(pipePath));
    if (!endpoint->Run()) {
        *why = "brak wątku obsługi potoku";
        return nullptr;
    }
    return endpoint;
}

}  // namespace control
