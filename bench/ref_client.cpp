// The reference client of the benchmarks: the upload sequence in its plainest
// form. Blocking POSIX reads and writes on the port, no Qt, no event loop, no
// log: enter the loader, the descriptor, every block, verify, each a
// stop-and-wait request with the same frames, five attempts of one second,
// the frame checksum from a table as the uploader computes it. Whatever the
// uploader costs beyond this is its own overhead.
//
//   ref_client [--read poll|vtime] PORT IMAGE [BAUD]
//
// Two ways to wait for the reply, both plain blocking calls:
//   poll   poll() on the port until the deadline, then read() what came
//   vtime  read() alone, the deadline handed to the driver (VMIN 0, VTIME in
//          tenths of a second): one system call per wake-up instead of two
// bench/run measures both and keeps the faster one as the reference.
//
// Prints "ref_blocks: N" and "ref_seconds: S" (first send to last reply);
// exit status 0 after a verified upload, 1 otherwise.

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int HEADER = 24;
constexpr int BLOCK = 64;

// CRC-8/MAXIM: reflected 0x8C, initial 0, no final XOR; a byte at a time.
constexpr std::array<std::uint8_t, 256> MakeCrcTable()
{
    std::array<std::uint8_t, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        std::uint8_t crc = std::uint8_t(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? std::uint8_t((crc >> 1) ^ 0x8C) : std::uint8_t(crc >> 1);
        table[byte] = crc;
    }
    return table;
}

constexpr std::array<std::uint8_t, 256> CrcTable = MakeCrcTable();

std::uint8_t Crc8(const std::uint8_t *p, int n)
{
    std::uint8_t crc = 0;
    while (n-- > 0)
        crc = CrcTable[crc ^ *p++];
    return crc;
}

speed_t Speed(long baud)
{
    switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 921600: return B921600;
    case 1000000: return B1000000;
    case 1500000: return B1500000;
    case 2000000: return B2000000;
    default: return B0;
    }
}

enum class TRead { Poll, VTime };

class TLink
{
public:
    TLink(int fd, TRead mode) : FFd(fd), FMode(mode) {}

    // One transaction: true on an OK reply; code receives the device's error
    // code (or -1 without one, -2 for no reply).
    bool Command(std::uint8_t command, const std::uint8_t *payload, int n, int &code)
    {
        std::uint8_t frame[80];
        frame[0] = 0xCE;
        frame[1] = std::uint8_t(n + 1);
        frame[2] = Crc8(frame, 2);
        frame[3] = command;
        std::memcpy(frame + 4, payload, std::size_t(n));
        frame[4 + n] = Crc8(frame + 3, n + 1);
        for (int attempt = 0; attempt < 5; ++attempt) {
            FBuffer.clear(); // what came before this request answers nothing
            if (::write(FFd, frame, std::size_t(n + 5)) != n + 5)
                return Fail(code, -2);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
            std::uint8_t reply[2];
            while (true) {
                if (Scan(reply)) {
                    if (reply[0] == 0x31) {
                        code = 0;
                        return true;
                    }
                    code = reply[1];
                    return false;
                }
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
                if (left.count() <= 0 || !Read(int(left.count())))
                    break;
            }
        }
        return Fail(code, -2);
    }

private:
    static bool Fail(int &code, int value)
    {
        code = value;
        return false;
    }

    // Waits up to timeoutMs for bytes and appends what came; false when none did.
    bool Read(int timeoutMs)
    {
        if (FMode == TRead::Poll) {
            pollfd p{FFd, POLLIN, 0};
            if (::poll(&p, 1, timeoutMs) <= 0)
                return false;
        } else {
            // VMIN 0: the read returns as soon as one byte is there, or when
            // VTIME has passed with none. The driver's timer counts tenths.
            const int tenths = std::min(255, std::max(1, (timeoutMs + 99) / 100));
            if (tenths != FVTime) {
                termios tio{};
                ::tcgetattr(FFd, &tio);
                tio.c_cc[VMIN] = 0;
                tio.c_cc[VTIME] = cc_t(tenths);
                ::tcsetattr(FFd, TCSANOW, &tio);
                FVTime = tenths;
            }
        }
        std::uint8_t chunk[4096];
        const ssize_t got = ::read(FFd, chunk, sizeof chunk);
        if (got <= 0)
            return false;
        FBuffer.insert(FBuffer.end(), chunk, chunk + got);
        return true;
    }

    // Finds a complete OK or error reply frame: reply gets its code and its
    // first data byte (0xFF when it has none).
    bool Scan(std::uint8_t reply[2])
    {
        const int size = int(FBuffer.size());
        for (int i = 0; i + 5 <= size; ++i) {
            const std::uint8_t *p = FBuffer.data() + i;
            if (p[0] != 0xCB || p[1] == 0 || p[1] > 65 || Crc8(p, 2) != p[2])
                continue;
            const int l = p[1];
            if (i + l + 4 > size)
                return false;
            if (Crc8(p + 3, l) != p[3 + l] || (p[3] != 0x31 && p[3] != 0x32))
                continue;
            reply[0] = p[3];
            reply[1] = l >= 2 ? p[4] : 0xFF;
            FBuffer.erase(FBuffer.begin(), FBuffer.begin() + i + l + 4);
            return true;
        }
        return false;
    }

    int FFd;
    TRead FMode;
    int FVTime = -1;
    std::vector<std::uint8_t> FBuffer;
};

} // namespace

int main(int argc, char **argv)
{
    TRead mode = TRead::Poll;
    int arg = 1;
    if (argc > 2 && std::string(argv[1]) == "--read") {
        const std::string name = argv[2];
        if (name == "vtime")
            mode = TRead::VTime;
        else if (name != "poll") {
            std::fprintf(stderr, "ref_client: --read takes poll or vtime, not %s\n", name.c_str());
            return 2;
        }
        arg = 3;
    }
    if (argc - arg < 2) {
        std::fprintf(stderr, "usage: ref_client [--read poll|vtime] PORT IMAGE [BAUD]\n");
        return 2;
    }
    const char *port = argv[arg];
    const char *path = argv[arg + 1];
    const long baud = argc - arg > 2 ? std::strtol(argv[arg + 2], nullptr, 10) : 115200;
    if (Speed(baud) == B0) {
        std::fprintf(stderr, "ref_client: no termios speed for %ld baud\n", baud);
        return 2;
    }
    std::FILE *file = std::fopen(path, "rb");
    if (!file) {
        std::fprintf(stderr, "ref_client: %s: %s\n", path, std::strerror(errno));
        return 1;
    }
    std::vector<std::uint8_t> image(1048576 + 1);
    image.resize(std::fread(image.data(), 1, image.size(), file));
    std::fclose(file);
    if (image.size() < HEADER + BLOCK || (image.size() - HEADER) % BLOCK != 0) {
        std::fprintf(stderr, "ref_client: %s: not an image of whole blocks\n", path);
        return 1;
    }

    const int fd = ::open(port, O_RDWR | O_NOCTTY);
    if (fd < 0) {
        std::fprintf(stderr, "ref_client: %s: %s\n", port, std::strerror(errno));
        return 1;
    }
    termios tio{};
    ::tcgetattr(fd, &tio);
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, Speed(baud));
    ::cfsetospeed(&tio, Speed(baud));
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
        std::fprintf(stderr, "ref_client: %s: %ld baud: %s\n", port, baud, std::strerror(errno));
        return 1;
    }
    ::tcflush(fd, TCIOFLUSH);

    TLink link(fd, mode);
    int code = 0;
    const auto start = std::chrono::steady_clock::now();
    bool ok = link.Command(1, nullptr, 0, code);
    ok = ok && link.Command(2, image.data() + 16, 8, code);
    const int blocks = int(image.size() - HEADER) / BLOCK;
    std::uint8_t block[3 + BLOCK];
    for (int k = 0; ok && k < blocks; ++k) {
        const int address = k * BLOCK;
        block[0] = std::uint8_t(address);
        block[1] = std::uint8_t(address >> 8);
        block[2] = std::uint8_t(address >> 16);
        std::memcpy(block + 3, image.data() + HEADER + address, BLOCK);
        ok = link.Command(3, block, sizeof block, code);
    }
    ok = ok && link.Command(4, image.data() + 8, 2, code);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ::close(fd);
    if (!ok) {
        std::fprintf(stderr, "ref_client: upload failed, result %d\n", code);
        return 1;
    }
    std::printf("ref_blocks: %d\nref_seconds: %.6f\n", blocks, seconds);
    return 0;
}
