#pragma once
// The figures zarnflash prints: times, rates, the line's share and the
// progress, worded in one place. Durations are in microseconds: a short
// upload on a fast line takes a few milliseconds, and its rate must still
// come out right.

#include <QString>
#include <QtGlobal>

// Below this a rate is mostly the clock's noise.
constexpr qint64 RATE_AFTER_US = 100000;
// The time left is a guess below this.
constexpr qint64 TIME_LEFT_AFTER_US = 1000000;

// How many places a time in seconds gets.
enum class TSecondsPlaces {
    // "7.1"; under a second "0.04", so a short upload does not read
    // "0.0 s": the one time of an upload's summary.
    Readable,
    // Always two, "7.13", "0.04": the station's times, one per device and
    // their average, stand in a column read against each other.
    Two,
};

QString Seconds(qint64 us, TSecondsPlaces places);

// Body bytes per second in kB/s (1 kB = 1000 bytes): "9.2 kB/s".
QString Rate(qint64 bytes, qint64 us);

// The body's share of the line in per cent: every byte costs 10 bit times
// on an 8N1 line, so body bytes per second x 10 / baud.
int LineShare(qint64 bytes, qint64 us, int baud);

// ", 9.2 kB/s, 80 % of 115200 baud"; nothing for a run too short to
// measure, and no share above 100 %: the line was not paced at that rate (a
// pseudo-terminal, a USB adapter that ignores the rate).
QString Figures(qint64 bytes, qint64 us, int baud);

// "0:05", rounded up to the second.
QString MinutesSeconds(qint64 us);

// ", 9.2 kB/s, 0:05 left", each part once it means something; the rate in
// bytes per microsecond.
QString RateAndTimeLeft(double bytesPerUs, bool rateKnown, bool leftKnown, qint64 leftUs);

// " 40 % 26240/65536 bytes": how far a body of total bytes is.
QString BytesDone(qint64 written, qint64 total);
