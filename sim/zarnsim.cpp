// zarnsim: the device's boot loader on a pseudo-terminal. Prints the slave
// path, then answers requests on the master end until stopped.

#include "FaultPlan.h"
#include "FrameScanner.h"
#include "Help.h"
#include "Options.h"
#include "PacedLine.h"
#include "SimDevice.h"
#include "SimLanguage.h"
#include "Trace.h"

#include "Wire.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <string>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

// A message for the user on standard error, in the run's language.
void Say(const char *source, std::initializer_list<std::string> args)
{
    std::fprintf(stderr, "zarnsim: %s\n", SimText::Tr(source, args).c_str());
}

volatile std::sig_atomic_t StopSignal = 0;

void OnStopSignal(int signal)
{
    StopSignal = signal;
}

// SIGUSR1: the board on the pins was swapped for a new one.
volatile std::sig_atomic_t NewBoardSignal = 0;

void OnNewBoard(int)
{
    NewBoardSignal = 1;
}

// An incomplete frame start is given up when nothing has arrived behind it
// for this long; the host's next attempt then scans cleanly.
constexpr auto FrameExpiry = std::chrono::milliseconds(100);
// After a hang-up is due, how long the host may take to read the last reply
// before the line is closed under it. Written bytes reach the slave's input
// queue asynchronously, so an empty queue only counts after HangUpSettle.
constexpr auto HangUpGrace = std::chrono::milliseconds(1000);
constexpr auto HangUpSettle = std::chrono::milliseconds(50);
// On a paced line the simulator's own wake-ups must not add to the line
// time: a timer sleep ends tens of microseconds late on a busy machine, and
// so does the wake-up for a request that arrives during a sleep. So a sleep
// until a byte is due ends SpinAhead early and the rest is spent looking at
// the clock, and after the last queued byte has left, the input is watched
// the same way for ListenWindow, the time in which a host sends its next
// request once it has read a reply.
constexpr auto SpinAhead = std::chrono::microseconds(30);
constexpr auto ListenWindow = std::chrono::microseconds(300);

class TSimulator
{
public:
    TSimulator(TSimOptions options, int master, int slave)
        : FOptions(std::move(options)),
          FMaster(master),
          FSlave(slave),
          FStart(TClock::now()),
          FDevice(FOptions.FlashSize, FOptions.Banner, FOptions.AcceptText),
          FLine(master, FOptions.Baud, FOptions.Whole,
                [this](TTime when, const char *kind, std::uint32_t request,
                       const std::vector<std::uint8_t> &bytes) {
                    FTrace.Bytes(when, "tx", request, kind, bytes.data(), bytes.size());
                }),
          FScanner([this](const std::uint8_t *frame, std::size_t size, std::uint64_t end) {
              OnFrame(frame, size, end);
          })
    {
    }

    bool OpenTrace()
    {
        return FOptions.TracePath.empty() || FTrace.Open(FOptions.TracePath, FStart);
    }

    // Runs until a stop signal or a hang-up. Returns the exit status.
    int Run();
    bool WriteDump() const;
    std::uint32_t Requests() const { return FNumber; }

private:
    void OnFrame(const std::uint8_t *frame, std::size_t size, std::uint64_t end);
    // Takes what the host has written; false (with the reason on standard
    // error) when the pseudo-terminal failed.
    bool ReadInput();
    void HangUp();

    TSimOptions FOptions;
    int FMaster;
    int FSlave;
    TTime FStart;
    TTrace FTrace;
    TSimDevice FDevice;
    TPacedLine FLine;
    TFrameScanner FScanner;

    // Received bytes are taken to arrive no faster than the line rate.
    TTime FInputFreeAt{};
    TTime FChunkBase{};
    std::uint64_t FChunkFirst = 0; // stream index of the first byte of the current chunk
    std::uint64_t FStreamSize = 0;
    TTime FLastArrival{};

    TTime FDeviceFreeAt{}; // the device is busy answering until then
    std::uint32_t FNumber = 0;
    std::map<std::uint8_t, std::uint32_t> FCommandCount;
    std::map<std::uint32_t, std::uint32_t> FAddressCount;

    bool FHangUpPending = false;
    TTime FHangUpAt{};
    // Verified with --after-verify silent: the firmware runs and the loader
    // hears nothing until a new board is placed.
    bool FFirmwareRuns = false;
    TTime FListenUntil{}; // the input is watched without sleeping until then
};

void TSimulator::OnFrame(const std::uint8_t *frame, std::size_t size, std::uint64_t end)
{
    const TTime arrival = FChunkBase + FLine.ByteTime() * std::int64_t(end - FChunkFirst);

    TRequestInfo request;
    request.Number = ++FNumber;
    request.Command = frame[3];
    request.CommandCount = ++FCommandCount[request.Command];
    const std::uint8_t *payload = frame + 4;
    const std::size_t n = size - 5;
    if (request.Command == Wire::CMD_WRITE_BLOCK && n >= 3) {
        request.IsBlock = true;
        request.Address = std::uint32_t(payload[0] | payload[1] << 8 | payload[2] << 16);
        request.AddressCount = ++FAddressCount[request.Address];
    }
    FTrace.Bytes(arrival, "rx", request.Number, "", frame, size);

    TFaultPlan &faults = FOptions.Faults;
    if (faults.Silent || FHangUpPending || FFirmwareRuns)
        return;
    TTime t = std::max(arrival, FDeviceFreeAt);
    if (faults.HangsUpOn(request)) {
        FTrace.Note(t, request.Number, "hang-up on receipt");
        FHangUpPending = true;
        FHangUpAt = t;
        return;
    }

    int code = 0;
    std::string text;
    std::vector<std::uint8_t> reply;
    if (faults.InjectedError(request, code)) {
        reply = ErrorFrame(code);
    } else {
        const TSimDevice::TAnswer answer = FDevice.Handle(request.Command, payload, n);
        reply = answer.Ok ? OkFrame() : ErrorFrame(answer.Error);
        text = answer.Text;
        if (request.Command == Wire::CMD_VERIFY && answer.Ok && FOptions.SilentAfterVerify)
            FFirmwareRuns = true;
        if (request.IsBlock && answer.Ok)
            t += std::chrono::milliseconds(FOptions.FlashMs);
    }

    TBurst burst = faults.Shape(request, text, reply);
    for (TBurstPart &part : burst.Parts) {
        t += std::chrono::milliseconds(part.DelayMs);
        t = FLine.Queue(std::move(part.Bytes), t, part.Kind, request.Number);
    }
    if (!burst.Answered)
        FTrace.Note(t, request.Number, "reply dropped");
    FDeviceFreeAt = t;
    if (burst.HangUpAfter) {
        FTrace.Note(t, request.Number, "hang-up after the reply");
        FHangUpPending = true;
        FHangUpAt = t;
    }
}

bool TSimulator::ReadInput()
{
    std::uint8_t buffer[4096];
    for (;;) {
        const ssize_t n = ::read(FMaster, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EIO)
                return true;
            Say(QT_TRANSLATE_NOOP("Sim", "не удалось прочитать псевдотерминал: %1"), {SimText::Reason(errno)});
            return false;
        }
        if (n == 0)
            return true;
        // Bytes arrive no sooner than they are read: a time taken before the
        // read (before a write of a reply's last byte, say, which the host may
        // answer at once) would let a reply start before its request has
        // crossed the line.
        FChunkBase = std::max(TClock::now(), FInputFreeAt);
        FChunkFirst = FStreamSize;
        FStreamSize += std::uint64_t(n);
        FInputFreeAt = FChunkBase + FLine.ByteTime() * n;
        FLastArrival = FInputFreeAt;
        FScanner.Feed(buffer, std::size_t(n));
        if (std::size_t(n) < sizeof buffer)
            return true;
    }
}

void TSimulator::HangUp()
{
    ::close(FMaster);
    ::close(FSlave);
    FMaster = FSlave = -1;
}

int TSimulator::Run()
{
    sigset_t waitMask;
    sigemptyset(&waitMask);
    const bool paced = FLine.ByteTime().count() > 0;
    for (;;) {
        if (StopSignal)
            return 0;
        if (NewBoardSignal) {
            NewBoardSignal = 0;
            // The board taken off keeps its dump.
            if (!WriteDump())
                return 1;
            FDevice.NewBoard();
            FFirmwareRuns = false;
            FTrace.Note(TClock::now(), FNumber, "new board");
        }
        TTime now = TClock::now();
        const bool sending = !FLine.Empty();
        if (!FLine.Pump(now)) {
            Say(QT_TRANSLATE_NOOP("Sim", "не удалось записать в псевдотерминал: %1"), {SimText::Reason(errno)});
            return 1;
        }
        // While the pseudo-terminal refuses bytes (nobody reads the slave),
        // POLLOUT says when to go on; a due time in the past would spin.
        TTime wake = FLine.Blocked() ? TTime::max() : FLine.NextDue();
        if (FHangUpPending && FLine.Empty() && now >= FHangUpAt + HangUpSettle) {
            int unread = 0;
            if (::ioctl(FSlave, FIONREAD, &unread) != 0 || unread == 0
                || now >= FHangUpAt + HangUpGrace) {
                FTrace.Note(now, FNumber, "line closed");
                Say(QT_TRANSLATE_NOOP("Sim", "линия закрыта после запроса %1"), {std::to_string(FNumber)});
                HangUp();
                return 0;
            }
            wake = std::min(wake, now + std::chrono::milliseconds(2));
        } else if (FHangUpPending) {
            wake = std::min(wake, std::max(FHangUpAt + HangUpSettle, now + std::chrono::milliseconds(1)));
        }
        if (FScanner.Holding()) {
            const TTime expiry = FLastArrival + FrameExpiry;
            if (now >= expiry) {
                FScanner.Expire();
                continue;
            }
            wake = std::min(wake, expiry);
        }

        if (paced) {
            if (sending && FLine.Empty())
                FListenUntil = now + ListenWindow;
            if ((FLine.Empty() && now < FListenUntil) || (!FLine.Blocked() && wake - now <= SpinAhead)) {
                if (!ReadInput())
                    return 1;
                continue;
            }
            if (wake != TTime::max())
                wake -= SpinAhead;
        }

        pollfd fd{FMaster, short(POLLIN | (FLine.Blocked() ? POLLOUT : 0)), 0};
        timespec timeout{};
        timespec *timeoutPtr = nullptr;
        if (wake != TTime::max()) {
            const auto ns = std::max<std::int64_t>(
                0, std::chrono::duration_cast<std::chrono::nanoseconds>(wake - now).count());
            timeout.tv_sec = time_t(ns / 1000000000);
            timeout.tv_nsec = long(ns % 1000000000);
            timeoutPtr = &timeout;
        }
        const int ready = ::ppoll(&fd, 1, timeoutPtr, &waitMask);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            Say(QT_TRANSLATE_NOOP("Sim", "не удалось дождаться псевдотерминала (poll): %1"),
                {SimText::Reason(errno)});
            return 1;
        }
        if (ready == 0)
            continue;
        if (fd.revents & POLLIN) {
            if (!ReadInput())
                return 1;
        } else if (fd.revents & (POLLHUP | POLLERR)) {
            // Cannot happen while the simulator holds the slave open; never spin on it.
            ::usleep(10000);
        }
    }
}

bool TSimulator::WriteDump() const
{
    if (FOptions.DumpPath.empty())
        return true;
    std::FILE *file = std::fopen(FOptions.DumpPath.c_str(), "wb");
    if (!file) {
        Say(QT_TRANSLATE_NOOP("Sim", "не удалось создать файл дампа %1: %2"),
            {FOptions.DumpPath, SimText::Reason(errno)});
        return false;
    }
    const std::vector<std::uint8_t> flash = FDevice.Written();
    const bool ok = flash.empty() || std::fwrite(flash.data(), 1, flash.size(), file) == flash.size();
    if (std::fclose(file) != 0 || !ok) {
        Say(QT_TRANSLATE_NOOP("Sim", "не удалось записать файл дампа %1: %2"),
            {FOptions.DumpPath, SimText::Reason(errno)});
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    const SimText::TRequest option = SimText::TakeLanguageOption(args);
    const SimText::TRequest language = option.Given ? option : SimText::LanguageFromEnvironment();
    if (!language.Error.empty()) {
        std::fprintf(stderr, "zarnsim: %s\n", language.Error.c_str());
        return 2;
    }
    const std::string missing = SimText::Install(language.Language);
    if (!missing.empty())
        std::fprintf(stderr, "zarnsim: %s\n", missing.c_str());

    TSimOptions options;
    try {
        options = ParseOptions(args);
    } catch (const std::invalid_argument &e) {
        std::fprintf(stderr, "zarnsim: %s\n", e.what());
        return 2;
    }
    if (options.Help || options.Version) {
        std::fputs(options.Help ? HelpText().c_str() : VersionText(), stdout);
        return 0;
    }

    // The stop signals are blocked except inside ppoll, so none is missed
    // between a check and the wait.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGHUP);
    sigaddset(&stopSignals, SIGUSR1);
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    struct sigaction action{};
    action.sa_handler = OnStopSignal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    struct sigaction newBoard{};
    newBoard.sa_handler = OnNewBoard;
    sigaction(SIGUSR1, &newBoard, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    // Raw from the start: no echo, no CR/LF translation, no signals from bytes.
    termios raw{};
    cfmakeraw(&raw);
    int master = -1, slave = -1;
    char name[256] = {};
    if (openpty(&master, &slave, name, &raw, nullptr) != 0) {
        Say(QT_TRANSLATE_NOOP("Sim", "не удалось открыть псевдотерминал: %1"), {SimText::Reason(errno)});
        return 1;
    }
    tcsetattr(slave, TCSANOW, &raw);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);

    TSimulator simulator(options, master, slave);
    if (!simulator.OpenTrace()) {
        Say(QT_TRANSLATE_NOOP("Sim", "не удалось создать файл трассировки %1: %2"),
            {options.TracePath, SimText::Reason(errno)});
        return 1;
    }
    if (!options.LinkPath.empty()) {
        // A stale link from an earlier run is replaced; anything else at the
        // path is left alone.
        struct stat old{};
        if (::lstat(options.LinkPath.c_str(), &old) == 0 && S_ISLNK(old.st_mode))
            ::unlink(options.LinkPath.c_str());
        if (::symlink(name, options.LinkPath.c_str()) != 0) {
            Say(QT_TRANSLATE_NOOP("Sim", "не удалось создать ссылку %1: %2"),
                {options.LinkPath, SimText::Reason(errno)});
            return 1;
        }
    }
    // Paced bytes are due every few microseconds at high rates; the default
    // 50 us timer slack would add up to that much to every wake-up.
    if (options.Baud > 0)
        prctl(PR_SET_TIMERSLACK, 1UL);

    std::printf("%s\n", name);
    std::fflush(stdout);

    int status = simulator.Run();
    if (!simulator.WriteDump())
        status = 1;
    if (!options.LinkPath.empty()) {
        char target[sizeof name] = {};
        if (::readlink(options.LinkPath.c_str(), target, sizeof target - 1) > 0
            && std::strcmp(target, name) == 0)
            ::unlink(options.LinkPath.c_str());
    }
    return status;
}
