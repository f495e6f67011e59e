// Throughput of the receive parser (TReceiveParser::ProcessInput) over the byte streams a
// port delivers: device text lines mixed with reply frames, and line noise
// without a single line feed. Each stream is cut into port-sized chunks of 32
// to 4096 bytes and fed at two sizes, 64 KiB and 1 MiB; the same cost per
// byte at both sizes shows that the cost grows linearly with the input. Runs with the log written to a
// file in a temporary directory and with the log switched off (the parser
// alone).
//
// Ends with one "name: value" line per figure, for bench/run.

#include "Common/link/DeviceLog.h"
#include "Common/wire/ReceiveParser.h"
#include "Common/wire/ZarnProtocol.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// A fixed generator, so every run parses the same bytes.
struct TRandom
{
    std::uint64_t State = 0x2545F4914F6CDD1DULL;
    std::uint32_t Next()
    {
        State = State * 6364136223846793005ULL + 1442695040888963407ULL;
        return std::uint32_t(State >> 33);
    }
    int Range(int low, int high) { return low + int(Next() % std::uint32_t(high - low + 1)); }
};

void AppendReply(QByteArray &out, TRandom &random)
{
    std::uint8_t payload[8];
    const int n = random.Range(0, 4);
    for (int i = 0; i < n; ++i)
        payload[i] = std::uint8_t(random.Next());
    std::uint8_t frame[MAX_FRAME_SIZE];
    const std::uint8_t code = random.Range(0, 7) == 0 ? REPLY_ERROR : REPLY_OK;
    const std::size_t size = BuildFrame(DEVICE_START, code, payload, std::uint8_t(n), frame);
    out.append(reinterpret_cast<const char *>(frame), int(size));
}

// Device text lines of 8..100 characters ending in CR LF, with a reply frame
// after about every second line.
QByteArray MixedStream(int size)
{
    TRandom random;
    QByteArray out;
    out.reserve(size + 256);
    while (out.size() < size) {
        const int length = random.Range(8, 100);
        for (int i = 0; i < length; ++i)
            out.append(char(random.Range(0x20, 0x7E)));
        out.append("\r\n");
        if (random.Next() % 2)
            AppendReply(out, random);
    }
    out.truncate(size);
    return out;
}

// Random bytes with every line feed replaced: the whole stream is one
// never-ending text line, with the occasional false frame start in it.
QByteArray NoiseStream(int size)
{
    TRandom random;
    QByteArray out(size, '\0');
    for (int i = 0; i < size; ++i) {
        char c = char(random.Next());
        out[i] = c == '\n' ? char(0x0B) : c;
    }
    return out;
}

std::vector<QByteArray> Chunks(const QByteArray &stream)
{
    TRandom random;
    random.State ^= 0x9E3779B97F4A7C15ULL;
    std::vector<QByteArray> chunks;
    for (int pos = 0; pos < stream.size();) {
        const int n = std::min(random.Range(32, 4096), int(stream.size()) - pos);
        chunks.push_back(stream.mid(pos, n));
        pos += n;
    }
    return chunks;
}

QString LogPath()
{
    return QDir::currentPath() + QStringLiteral("/parser.log");
}

// The parser with the device log behind it, as the link has them; without
// a file name the log writes nothing.
struct TReceiver
{
    TReceiveParser Parser;
    TDeviceLog Log;

    explicit TReceiver(bool log)
    {
        Log.SetFileName(log ? QStringLiteral("parser.log") : QString());
        Parser.OnLine = [this](const QByteArray &line) { Log.Write(line); };
    }
};

void ParseStream(benchmark::State &state, const std::vector<QByteArray> &chunks, qint64 size,
                 bool log)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto *receiver = new TReceiver(log);
        state.ResumeTiming();
        for (const QByteArray &chunk : chunks)
            receiver->Parser.ProcessInput(chunk, false);
        state.PauseTiming();
        benchmark::DoNotOptimize(receiver->Parser.TextLine().size());
        delete receiver; // the unfinished last line is no part of the figure
        if (log)
            QFile::resize(LogPath(), 0);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * size);
}

// One pass of the parser over the chunks, timed without building and
// destroying the parser.
double ParseOnce(const std::vector<QByteArray> &chunks, bool log)
{
    auto *receiver = new TReceiver(log);
    const auto start = std::chrono::steady_clock::now();
    for (const QByteArray &chunk : chunks)
        receiver->Parser.ProcessInput(chunk, false);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    delete receiver;
    if (log)
        QFile::resize(LogPath(), 0);
    return seconds;
}

// Keeps the console output and remembers each benchmark's throughput.
class TRecordingReporter : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> BytesPerSecond;

    TRecordingReporter()
        : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular)
    {
    }

    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        // With --benchmark_repetitions the best of the repetitions, reported
        // after the single runs, replaces them: the work is the same every
        // time, so the fastest run is the one least disturbed by the machine.
        for (const Run &run : runs) {
            const auto it = run.counters.find("bytes_per_second");
            if (run.error_occurred || it == run.counters.end())
                continue;
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "best")
                BytesPerSecond[run.run_name.str()] = it->second.value;
        }
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid() || !QDir::setCurrent(dir.path())) {
        std::fprintf(stderr, "parser_bench: no temporary directory\n");
        return 1;
    }

    struct TCase
    {
        std::string Name;
        std::string Figure;
        std::vector<QByteArray> Chunks;
        qint64 Size;
        bool Log;
    };
    std::vector<TCase> cases;
    for (const int size : {64 * 1024, 1024 * 1024}) {
        const std::string sizeName = size == 64 * 1024 ? "64k" : "1m";
        for (const bool log : {false, true}) {
            const std::string logName = log ? "log" : "nolog";
            cases.push_back({"mixed/" + sizeName + "/" + logName, "mixed_" + logName + "_" + sizeName,
                             Chunks(MixedStream(size)), size, log});
            cases.push_back({"noise/" + sizeName + "/" + logName, "noise_" + logName + "_" + sizeName,
                             Chunks(NoiseStream(size)), size, log});
        }
    }
    for (const TCase &c : cases)
        benchmark::RegisterBenchmark(("parse/" + c.Name).c_str(), ParseStream, c.Chunks, c.Size, c.Log)
            ->Unit(benchmark::kMillisecond)
            // Applied to every counter: the highest throughput of the runs.
            ->ComputeStatistics("best", [](const std::vector<double> &v) {
                return *std::max_element(v.begin(), v.end());
            });

    benchmark::Initialize(&argc, argv);
    TRecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // Throughput in MiB/s.
    std::map<std::string, double> mibs;
    for (const TCase &c : cases) {
        const auto it = reporter.BytesPerSecond.find("parse/" + c.Name);
        if (it != reporter.BytesPerSecond.end())
            mibs[c.Figure] = it->second / (1024.0 * 1024.0);
    }
    for (const auto &[figure, value] : mibs)
        std::printf("parser_%s_mib_s: %.1f\n", figure.c_str(), value);
    // Linearity: the cost of 1 MiB parsed as one stream against the same
    // amount parsed as 16 streams of 64 KiB, measured in alternation so that
    // both meet the same machine (the best of several rounds of each); 1.0
    // when the cost per byte does not depend on the input's size.
    const auto find = [&](const std::string &name) -> const TCase & {
        for (const TCase &c : cases)
            if (c.Figure == name)
                return c;
        std::abort();
    };
    for (const char *stream : {"mixed_nolog", "mixed_log", "noise_nolog", "noise_log"}) {
        const std::string s = stream;
        const TCase &small = find(s + "_64k");
        const TCase &large = find(s + "_1m");
        const int rounds = small.Log ? 5 : 25;
        double bestSmall = 1e9;
        double bestLarge = 1e9;
        for (int round = 0; round < rounds; ++round) {
            double t = 0;
            for (int k = 0; k < 16; ++k)
                t += ParseOnce(small.Chunks, small.Log);
            bestSmall = std::min(bestSmall, t);
            bestLarge = std::min(bestLarge, ParseOnce(large.Chunks, large.Log));
        }
        std::printf("parser_%s_linearity: %.2f\n", stream, bestSmall / bestLarge);
    }
    return 0;
}
