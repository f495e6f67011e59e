/*
 * Judges failure messages by their Russian wording. NamesRefusal turns each stage or block into a
 * number, so a refusal reported for a single stage, a single block or a span of requests comes
 * down to an equality or range check. UnprovenBlocks first decides from the outcome whether the
 * failure is of the kind sought, then takes the block range from the outcome's data or, failing
 * that, from the message, and accepts it only if the message shows both ends.
 */
#include "Refusal.h"

#include <QRegularExpression>

bool NamesRefusal(const QString &message, int address, const QString &text)
{
    QString line = message;
    // Joins the two-line form into one line, so the suffix test and the patterns below serve both
    // forms.
    line.replace(QStringLiteral(": \r\n"), QStringLiteral(": "));
    if (!line.endsWith(QStringLiteral(": ") + text))
        return false;
    static const QRegularExpression exact(QStringLiteral("^Ошибка при загрузке прошивки по адресу 0x([0-9A-F]{6}): "));
    static const QRegularExpression blocks(QStringLiteral("^Ошибка при загрузке прошивки по одному из адресов "
                                                          "0x([0-9A-F]{6})–0x([0-9A-F]{6}) \\("));
    static const QRegularExpression stages(QStringLiteral("^Ошибка при загрузке прошивки: устройство отклонило "
                                                          "один из запросов от «([^»]+)» до «([^»]+)» \\("));
    // Where a request lies in the sequence: the enter and descriptor stages
    // before every block, the verify after.
    const auto place = [](const QString &name) {
        if (name.startsWith(QStringLiteral("вход")))
            return PLACE_ENTER;
        if (name.startsWith(QStringLiteral("дескриптор")))
            return PLACE_DESCRIPTOR;
        if (name.startsWith(QStringLiteral("проверка")))
            return PLACE_VERIFY;
        // Six hex digits after "0x" give the block's place: "0x000040" becomes 64, above
        // PLACE_DESCRIPTOR (-1) and below PLACE_VERIFY.
        return name.mid(name.indexOf(QLatin1String("0x")) + 2, 6).toInt(nullptr, 16);
    };
    // A stage's own message names that stage alone.
    for (const auto &[stage, at] : {std::pair{"Ошибка при входе в режим загрузки прошивки: ", PLACE_ENTER},
                                    std::pair{"Ошибка при загрузке дескриптора прошивки: ", PLACE_DESCRIPTOR},
                                    std::pair{"Ошибка при проверке загруженной прошивки: ", PLACE_VERIFY}})
        if (line.startsWith(QString::fromUtf8(stage)))
            return address == at;
    QRegularExpressionMatch m = exact.match(line);
    if (m.hasMatch())
        return m.captured(1).toInt(nullptr, 16) == address;
    m = blocks.match(line);
    // Both ends count: 0x000040–0x0000C0 holds 0x000080 and 0x0000C0, but not 0x000100.
    if (m.hasMatch())
        return m.captured(1).toInt(nullptr, 16) <= address && address <= m.captured(2).toInt(nullptr, 16);
    m = stages.match(line);
    return m.hasMatch() && place(m.captured(1)) <= address && address <= place(m.captured(2));
}

bool UnprovenBlocks(const TOutcome &outcome, const QString &message, int &first, int &last)
{
    if (!outcome.Failed())
        return false;
    const bool otherCause = outcome.Cause != TCause::Refused && outcome.Cause != TCause::NoReply
                            && outcome.Cause != TCause::Port && outcome.Cause != TCause::Log;
    const bool rangeLost = outcome.Cause == TCause::NoReply && !outcome.Placed();
    if (!otherCause && !rangeLost && !message.contains(QStringLiteral("не подтвердить")))
        return false;
    if (outcome.Stage == TStage::Block && outcome.Address >= 0) {
        first = outcome.Address;
        // Without a last block in the outcome the range is one block long.
        last = outcome.LastStage == TStage::Block && outcome.LastAddress >= 0 ? outcome.LastAddress : first;
    } else {
        // Not in the outcome's data: the first two addresses of the words.
        static const QRegularExpression address(QStringLiteral("0x([0-9A-F]{6})"));
        QRegularExpressionMatchIterator i = address.globalMatch(message);
        if (!i.hasNext())
            return false;
        // A message with a single address gives a range of one block.
        first = last = i.next().captured(1).toInt(nullptr, 16);
        if (i.hasNext())
            last = i.next().captured(1).toInt(nullptr, 16);
    }
    const auto named = [&](int a) { return message.contains(QString::asprintf("0x%06X", unsigned(a))); };
    // The outputs may already be set when this returns false, so callers should use them only on
    // true.
    return first <= last && named(first) && named(last);
}
