// TZarn's receive parser on arbitrary bytes with arbitrary chunking.
//
// Input layout: byte 0 holds flags (bit 0: a request is outstanding while the
// bytes arrive; bit 1: a final scan follows the last chunk, as after a reply
// deadline), byte 1 the reply code the request expects, then chunks, each a
// length byte followed by that many bytes (the last one may be short).
//
// The outcome is checked against a reference scan written here from the
// frame format, run once over the whole stream: where the stream is cut into
// chunks must not matter. Checked: the frames reported (and which one was
// accepted), the reply held, the text lines logged (signal and log file, in
// order, byte for byte), the unfinished text line, the bytes the scan keeps
// back (only what may still begin a frame), and that on destruction every
// byte not in a frame has reached the log.

#include "Common/Zarn.h"
#include "Common/ZarnProtocol.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QList>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

namespace {

const char LOG_NAME[] = "fuzz_parser.log";

// The log goes to the current directory, so each input runs in a temporary
// one; libFuzzer's own files (corpus, crash reports) stay relative to the
// directory it was started in.
QString StartDir;
QTemporaryDir *WorkDir = nullptr;

struct TInWorkDir
{
    TInWorkDir() { QDir::setCurrent(WorkDir->path()); }
    ~TInWorkDir() { QDir::setCurrent(StartDir); }
};


std::uint8_t ReferenceCrc8(const std::uint8_t *data, int count)
{
    std::uint8_t crc = 0;
    for (int i = 0; i < count; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? std::uint8_t((crc >> 1) ^ 0x8C) : std::uint8_t(crc >> 1);
    }
    return crc;
}

struct TFrame
{
    QByteArray Bytes;
    bool Accepted;
    bool operator==(const TFrame &other) const
    {
        return Bytes == other.Bytes && Accepted == other.Accepted;
    }
};

struct TOutcome
{
    QByteArray Text;          // everything taken as text, line feeds included
    std::vector<TFrame> Frames;
    QByteArray Reply;
    QByteArray Rest;          // bytes not consumed
};

// The scan over the whole stream at once.
TOutcome ReferenceScan(const QByteArray &stream, bool waiting, std::uint8_t expected, bool final)
{
    TOutcome out;
    const auto *s = reinterpret_cast<const std::uint8_t *>(stream.constData());
    const int n = int(stream.size());
    int start = 0;
    int i = 0;
    while (i < n) {
        const std::uint8_t *p = s + i;
        if (n - i < 5) {
            // The last bytes are kept back only while they may still begin
            // a frame: a start byte, a valid length, a matching header CRC.
            const int k = n - i;
            const bool mayBegin = p[0] == 0xCB && (k < 2 || (p[1] >= 1 && p[1] <= 65))
                                  && (k < 3 || ReferenceCrc8(p, 2) == p[2]);
            if (mayBegin)
                break;
            ++i;
            continue;
        }
        if (p[0] != 0xCB || p[1] == 0 || p[1] > 65 || ReferenceCrc8(p, 2) != p[2]) {
            ++i;
            continue;
        }
        const int l = p[1];
        if (l + 4 > n - i) {
            if (!final)
                break;
            ++i;
            continue;
        }
        if (ReferenceCrc8(p + 3, l) != p[3 + l]) {
            ++i;
            continue;
        }
        out.Text += stream.mid(start, i - start);
        const QByteArray frame = stream.mid(i, l + 4);
        const bool accepted = waiting && (p[3] == expected || p[3] == 0x32);
        out.Frames.push_back({frame, accepted});
        i += l + 4;
        start = i;
        if (accepted) {
            out.Reply = frame;
            out.Rest = stream.mid(i);
            return out;
        }
    }
    out.Text += stream.mid(start, i - start);
    out.Rest = stream.mid(i);
    return out;
}

[[noreturn]] void Fail(const char *what, const QByteArray &got, const QByteArray &expected)
{
    std::fprintf(stderr, "fuzz_parser: %s\n  got      %s\n  expected %s\n", what,
                 got.toHex(' ').constData(), expected.toHex(' ').constData());
    QDir::setCurrent(StartDir); // where libFuzzer writes the crashing input
    std::abort();
}

// The log holds one entry per line: a 23-character time stamp, two spaces,
// the text, CR LF.
void CheckLog(const QList<QByteArray> &entries)
{
    QFile file(QString::fromLatin1(LOG_NAME));
    QByteArray log;
    if (file.open(QIODevice::ReadOnly))
        log = file.readAll();
    int pos = 0;
    for (const QByteArray &text : entries) {
        const int end = pos + 25 + int(text.size());
        if (end + 2 > log.size())
            Fail("log entry missing", log.mid(pos), text);
        const QByteArray stamp = log.mid(pos, 23);
        if (stamp[4] != '-' || stamp[10] != ' ' || stamp[19] != '.' || log.mid(pos + 23, 2) != "  ")
            Fail("log entry without its time stamp", log.mid(pos, 25), "yyyy-MM-dd hh:mm:ss.zzz  ");
        if (log.mid(pos + 25, text.size()) != text || log.mid(end, 2) != "\r\n")
            Fail("log entry text", log.mid(pos + 25, text.size() + 2), text + "\r\n");
        pos = end + 2;
    }
    if (pos != log.size())
        Fail("log holds more than the lines", log.mid(pos), QByteArray());
}

// A pseudo-terminal whose slave end TZarn opens when a request must be
// outstanding (sending needs an open port). Nobody answers; the request
// frames written are read off the master and thrown away.
struct TLine
{
    int Master = -1;
    int Slave = -1;
    QString SlavePath;
};

TLine &Line()
{
    static TLine line = [] {
        TLine l;
        char name[256] = {};
        if (openpty(&l.Master, &l.Slave, name, nullptr, nullptr) != 0) {
            std::perror("fuzz_parser: openpty");
            std::abort();
        }
        ::fcntl(l.Master, F_SETFL, ::fcntl(l.Master, F_GETFL) | O_NONBLOCK);
        l.SlavePath = QString::fromLocal8Bit(name);
        return l;
    }();
    return line;
}

void DrainMaster()
{
    char buffer[512];
    while (::read(Line().Master, buffer, sizeof buffer) > 0) {
    }
}


} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    StartDir = QDir::currentPath();
    WorkDir = new QTemporaryDir;
    if (!WorkDir->isValid()) {
        std::fprintf(stderr, "fuzz_parser: no temporary directory\n");
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    const bool waiting = data[0] & 1;
    const bool final = data[0] & 2;
    const std::uint8_t expected = data[1];

    std::vector<QByteArray> chunks;
    QByteArray stream;
    for (std::size_t pos = 2; pos < size;) {
        const std::size_t n = std::min<std::size_t>(data[pos], size - pos - 1);
        chunks.emplace_back(reinterpret_cast<const char *>(data + pos + 1), int(n));
        stream += chunks.back();
        pos += 1 + n;
    }

    const TInWorkDir inWorkDir;
    QFile::remove(QString::fromLatin1(LOG_NAME));
    QList<QByteArray> lines;
    std::vector<TFrame> frames;
    std::vector<TFrame> destroyedFrames;
    QByteArray finalText;
    {
        TZarn zarn;
        zarn.LogFileName = QString::fromLatin1(LOG_NAME);
        QObject::connect(&zarn, &TZarn::LineLogged, [&](const QByteArray &line) { lines << line; });
        QObject::connect(&zarn, &TZarn::FrameReceived, [&](const QByteArray &frame, bool accepted) {
            frames.push_back({frame, accepted});
        });
        if (waiting) {
            zarn.SetPortName(Line().SlavePath);
            zarn.Open();
            zarn.SendFrame(CMD_WRITE_BLOCK, expected, nullptr, 0);
            DrainMaster();
        }

        for (const QByteArray &chunk : chunks)
            zarn.ProcessInput(chunk, false);
        if (final)
            zarn.ProcessInput(QByteArray(), true);

        const TOutcome reference = ReferenceScan(stream, waiting, expected, final);
        if (!(frames == reference.Frames))
            Fail("frames found", QByteArray::number(qsizetype(frames.size())),
                 QByteArray::number(qsizetype(reference.Frames.size())));
        if (zarn.Reply() != reference.Reply)
            Fail("reply held", zarn.Reply(), reference.Reply);
        if (zarn.RxBuffer() != reference.Rest)
            Fail("bytes kept back", zarn.RxBuffer(), reference.Rest);

        QList<QByteArray> expectedLines = reference.Text.split('\n');
        const QByteArray pending = expectedLines.takeLast();
        if (lines != expectedLines)
            Fail("lines logged", lines.join('\n'), expectedLines.join('\n'));
        if (zarn.TextLine() != pending)
            Fail("unfinished line", zarn.TextLine(), pending);
        CheckLog(expectedLines);

        // What the destructor does with the rest: a last scan with no
        // request outstanding (when the port is open), then every byte still
        // held becomes text.
        QByteArray text = reference.Text;
        destroyedFrames = reference.Frames;
        QByteArray remaining = reference.Rest;
        if (waiting) {
            const TOutcome last = ReferenceScan(remaining, false, 0, false);
            text += last.Text;
            destroyedFrames.insert(destroyedFrames.end(), last.Frames.begin(), last.Frames.end());
            remaining = last.Rest;
        }
        finalText = text + remaining;
    }
    // Nothing received is lost: the log ends with the unfinished line as a
    // last entry.
    QList<QByteArray> entries = finalText.split('\n');
    const QByteArray unfinished = entries.takeLast();
    if (!(frames == destroyedFrames))
        Fail("frames found on destruction", QByteArray::number(qsizetype(frames.size())),
             QByteArray::number(qsizetype(destroyedFrames.size())));
    if (lines != entries)
        Fail("lines logged on destruction", lines.join('\n'), entries.join('\n'));
    if (!unfinished.isEmpty())
        entries << unfinished;
    CheckLog(entries);
    if (waiting)
        DrainMaster();
    return 0;
}
