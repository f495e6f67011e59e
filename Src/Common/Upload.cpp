#include "Common/Upload.h"

#include "Common/Zarn.h"
#include "Common/bytes.h"
#include "Common/errors.h"
#include "Common/hotpath.h"
#include "Common/image.h"

namespace {

// Runs action; a port or log failure is raised again with the stage it
// interrupted in front of its message.
template <typename StageText, typename Action>
HOT_PATH void InStage(StageText stage, Action action)
{
    try {
        action();
    } catch (const TPortError &e) {
        throw TPortError(stage() + e.Message());
    } catch (const TLogError &e) {
        throw TLogError(stage() + e.Message());
    }
}

// One command of the sequence. Returns false when the user cancelled. The
// stage's message is composed only when the command fails.
template <typename StageText>
HOT_PATH bool Step(TZarn &zarn, StageText stage, std::uint8_t command, const std::uint8_t *payload,
                   std::uint8_t length, int &errorCode)
{
    bool ok = false;
    InStage(stage, [&] { ok = zarn.Command(command, REPLY_OK, payload, length, errorCode); });
    if (ok)
        return true;
    if (errorCode == ERR_CANCELLED)
        return false;
    throw TUploadError(stage() + ErrorText(errorCode));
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

HOT_PATH void UploadImage(TZarn &zarn, const QByteArray &image, int &errorCode,
                          const TCallback<void(int)> &progress)
{
    errorCode = ERR_UNKNOWN;
    if (!Step(zarn, EnterLoaderStage, CMD_ENTER_LOADER, nullptr, 0, errorCode))
        return;
    if (!Step(zarn, DescriptorStage, CMD_DESCRIPTOR, Bytes(image, IMAGE_DESCRIPTOR_OFFSET),
              IMAGE_DESCRIPTOR_SIZE, errorCode))
        return;

    // The image's bytes and size are taken once: the loop then touches the
    // blocks themselves and nothing of the array that holds them.
    const std::uint8_t *const bytes = Bytes(image);
    const int size = int(image.size());
    std::uint8_t block[3 + IMAGE_BLOCK_SIZE];
    for (int pos = IMAGE_HEADER_SIZE; pos < size; pos += IMAGE_BLOCK_SIZE) {
        const int address = pos - IMAGE_HEADER_SIZE;
        block[0] = std::uint8_t(address);
        block[1] = std::uint8_t(address >> 8);
        block[2] = std::uint8_t(address >> 16);
        std::copy_n(bytes + pos, IMAGE_BLOCK_SIZE, block + 3);
        if (!Step(zarn, [address] { return BlockStage(address); }, CMD_WRITE_BLOCK, block, sizeof block, errorCode))
            return;
        if (progress)
            progress(pos + IMAGE_BLOCK_SIZE);
    }
    // Success rests on the verify's own answer: no earlier reply still on
    // its way may stand in for it.
    InStage(VerifyStage, [&zarn] { zarn.Settle(); });
    Step(zarn, VerifyStage, CMD_VERIFY, Bytes(image, IMAGE_BODY_CRC_OFFSET), 2, errorCode);
}
