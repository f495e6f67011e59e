#include "Common/Upload.h"

#include "Common/Zarn.h"
#include "Common/bytes.h"
#include "Common/errors.h"
#include "Common/hotpath.h"
#include "Common/image.h"

#include <algorithm>

namespace {

// Runs action; a port or log failure is raised again with the stage it
// interrupted in front of its message.
template <typename StageText, typename Action>
HOT_PATH void InStage(StageText stage, Action action)
{
    try {
        action();
    } catch (const TPortError &e) {
        throw TPortError(e.Failure(), stage());
    } catch (const TLogError &e) {
        throw TLogError(e.Failure(), stage());
    }
}

// The upload's transactions in order: entering the loader, the descriptor,
// one per block, the verify. The link numbers transactions as they begin, so
// a number tells the stage, and a refusal the link has placed can be named
// even when it answers an earlier request than the one in progress.
class TSequence
{
public:
    TSequence(const TZarn &zarn, int blocks) : FFirst(Next(zarn)), FBlocks(blocks) {}

    // The transaction the link begins next.
    static int Next(const TZarn &zarn) { return zarn.Transactions() + 1; }

    QString Stage(int transaction) const
    {
        const int step = Step(transaction);
        if (step == 0)
            return EnterLoaderStage();
        if (step == 1)
            return DescriptorStage();
        if (step <= FBlocks + 1)
            return BlockStage(Address(step));
        return VerifyStage();
    }

    // The failure of a refusal, with the result text: at its request's
    // stage when the link could tell it, else with the requests it may
    // answer.
    TUploadError Refused(const TZarn &zarn, const QString &text) const
    {
        const TZarn::TRefusal &refusal = zarn.Refusal();
        const int first = Step(refusal.First);
        const int last = Step(refusal.Last);
        if (first == last)
            return Failed(refusal.First, text);
        const bool blocks = IsBlock(first) && IsBlock(last);
        const QString stage = UnplacedRefusalStage(blocks ? QString() : Name(first), blocks ? QString() : Name(last),
                                                   Address(first), Address(last),
                                                   zarn.LineDuplicates() ? zarn.RepliesFound() : 0, zarn.RequestsSent());
        return TUploadError(stage + text, blocks ? QStringLiteral("block") : QStringLiteral("requests"),
                            blocks ? Address(first) : -1, blocks ? Address(last) : -1);
    }

    // The failure of the transaction's own request, with the result text.
    TUploadError Failed(int transaction, const QString &text) const
    {
        const int step = Step(transaction);
        static const char *const stages[] = {"enter", "descriptor", "block", "verify"};
        const char *stage = stages[step == 0 ? 0 : step == 1 ? 1 : IsBlock(step) ? 2 : 3];
        return TUploadError(Stage(transaction) + text, QLatin1String(stage), IsBlock(step) ? Address(step) : -1);
    }

private:
    int Step(int transaction) const { return std::clamp(transaction - FFirst, 0, FBlocks + 2); }
    bool IsBlock(int step) const { return step >= 2 && step <= FBlocks + 1; }
    static int Address(int step) { return (step - 2) * IMAGE_BLOCK_SIZE; }
    QString Name(int step) const
    {
        if (step == 0)
            return QStringLiteral("вход в режим загрузки");
        if (step == 1)
            return QStringLiteral("дескриптор");
        if (step <= FBlocks + 1)
            return QString::asprintf("блок 0x%06X", unsigned(Address(step)));
        return QStringLiteral("проверка");
    }

    int FFirst;
    int FBlocks;
};

// One command of the sequence, the next transaction of the link. Returns
// false when the user cancelled. The stage's message is composed only when
// the command fails; a device's refusal is named where the link placed it.
HOT_PATH bool Step(TZarn &zarn, const TSequence &sequence, std::uint8_t command, const std::uint8_t *payload,
                   std::uint8_t length, int &errorCode)
{
    bool ok = false;
    const int transaction = TSequence::Next(zarn);
    InStage([&] { return sequence.Stage(transaction); },
            [&] { ok = zarn.Command(command, REPLY_OK, payload, length, errorCode); });
    if (ok)
        return true;
    if (errorCode == ERR_CANCELLED)
        return false;
    if (errorCode == ERR_NO_REPLY)
        throw sequence.Failed(transaction, ErrorText(errorCode));
    throw sequence.Refused(zarn, ErrorText(errorCode));
}

} // namespace

QString EnterLoaderStage()
{
    return QStringLiteral("Ошибка при входе в режим загрузки прошивки: \r\n");
}

QString DescriptorStage()
{
    return QStringLiteral("Ошибка при загрузке дескриптора прошивки: \r\n");
}

QString BlockStage(int address)
{
    return QString::asprintf("Ошибка при загрузке прошивки по адресу 0x%06X: \r\n", unsigned(address));
}

QString VerifyStage()
{
    return QStringLiteral("Ошибка при проверке загруженной прошивки: \r\n");
}

QString UnplacedRefusalStage(const QString &first, const QString &last, int firstAddress, int lastAddress,
                             int replies, int requests)
{
    const QString duplicates = replies > 0 ? QStringLiteral("; ") + DuplicatesText(replies, requests) : QString();
    if (first.isEmpty())
        return QString::asprintf("Ошибка при загрузке прошивки по одному из адресов 0x%06X–0x%06X ",
                                 unsigned(firstAddress), unsigned(lastAddress))
            + QStringLiteral("(по какому именно, по линии не определить%1): \r\n").arg(duplicates);
    return QStringLiteral("Ошибка при загрузке прошивки: устройство отклонило один из запросов от «%1» до «%2» "
                          "(какой именно, по линии не определить%3): \r\n")
        .arg(first, last, duplicates);
}

QString DuplicatesText(int replies, int requests)
{
    return QStringLiteral("линия дублирует ответы: пришло ответов %1 на %2 запросов").arg(replies).arg(requests);
}

QString TellDuplicates(TZarn &zarn)
{
    if (!zarn.LineDuplicates())
        return QString();
    const QString text = DuplicatesText(zarn.RepliesFound(), zarn.RequestsSent());
    zarn.Log().Note(text);
    return text;
}

HOT_PATH void UploadImage(TZarn &zarn, const QByteArray &image, int &errorCode,
                          const TCallback<void(int)> &progress)
{
    errorCode = ERR_UNKNOWN;
    const int size = int(image.size());
    const TSequence sequence(zarn, (size - IMAGE_HEADER_SIZE) / IMAGE_BLOCK_SIZE);
    if (!Step(zarn, sequence, CMD_ENTER_LOADER, nullptr, 0, errorCode))
        return;
    if (!Step(zarn, sequence, CMD_DESCRIPTOR, Bytes(image, IMAGE_DESCRIPTOR_OFFSET),
              IMAGE_DESCRIPTOR_SIZE, errorCode))
        return;

    // The image's bytes and size are taken once: the loop then touches the
    // blocks themselves and nothing of the array that holds them.
    const std::uint8_t *const bytes = Bytes(image);
    std::uint8_t block[3 + IMAGE_BLOCK_SIZE];
    for (int pos = IMAGE_HEADER_SIZE; pos < size; pos += IMAGE_BLOCK_SIZE) {
        const int address = pos - IMAGE_HEADER_SIZE;
        block[0] = std::uint8_t(address);
        block[1] = std::uint8_t(address >> 8);
        block[2] = std::uint8_t(address >> 16);
        std::copy_n(bytes + pos, IMAGE_BLOCK_SIZE, block + 3);
        if (!Step(zarn, sequence, CMD_WRITE_BLOCK, block, sizeof block, errorCode))
            return;
        if (progress)
            progress(pos + IMAGE_BLOCK_SIZE);
    }
    // Success rests on the verify's own answer: no earlier reply still on
    // its way may stand in for it.
    InStage(VerifyStage, [&zarn] { zarn.Settle(); });
    Step(zarn, sequence, CMD_VERIFY, Bytes(image, IMAGE_BODY_CRC_OFFSET), 2, errorCode);
}
