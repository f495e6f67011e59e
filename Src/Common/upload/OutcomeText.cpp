#include "Common/upload/OutcomeText.h"

#include "Common/wire/ResultText.h"
#include "Common/upload/UploadTr.h"

namespace {

QString Separator(TLayout layout)
{
    return layout == TLayout::MessageBox ? QStringLiteral(": \r\n") : QStringLiteral(": ");
}

QString Address(int address)
{
    return QString::asprintf("0x%06X", unsigned(address));
}

// A stage named inside the message of a refusal placed between two stages.
QString StageName(TStage stage, int address)
{
    switch (stage) {
    case TStage::Enter: return TUploadTr::tr("вход в режим загрузки");
    case TStage::Descriptor: return TUploadTr::tr("дескриптор");
    case TStage::Block: return TUploadTr::tr("блок %1").arg(Address(address));
    default: return TUploadTr::tr("проверка");
    }
}

// A refusal placed only as far as a range of blocks.
bool WithinBlocks(const TOutcome &outcome)
{
    return outcome.Stage == TStage::Block && outcome.LastStage == TStage::Block;
}

} // namespace

QString EnterLoaderStage(TLayout layout)
{
    return TUploadTr::tr("Ошибка при входе в режим загрузки прошивки") + Separator(layout);
}

QString DescriptorStage(TLayout layout)
{
    return TUploadTr::tr("Ошибка при загрузке дескриптора прошивки") + Separator(layout);
}

QString BlockStage(int address, TLayout layout)
{
    return TUploadTr::tr("Ошибка при загрузке прошивки по адресу %1").arg(Address(address)) + Separator(layout);
}

QString VerifyStage(TLayout layout)
{
    return TUploadTr::tr("Ошибка при проверке загруженной прошивки") + Separator(layout);
}

QString UnplacedRefusalStage(const QString &first, const QString &last, int firstAddress, int lastAddress,
                             int replies, int requests, TLayout layout)
{
    const QString duplicates = replies > 0 ? QStringLiteral("; ") + DuplicatesText(replies, requests) : QString();
    if (first.isEmpty())
        return TUploadTr::tr("Ошибка при загрузке прошивки по одному из адресов %1–%2 "
                             "(по какому именно, по линии не определить%3)")
                   .arg(Address(firstAddress), Address(lastAddress), duplicates)
               + Separator(layout);
    return TUploadTr::tr("Ошибка при загрузке прошивки: устройство отклонило один из запросов от «%1» до «%2» "
                         "(какой именно, по линии не определить%3)")
               .arg(first, last, duplicates)
           + Separator(layout);
}

QString DuplicatesText(int replies, int requests)
{
    return TUploadTr::tr("линия дублирует ответы: пришло ответов %1 на %2 запросов").arg(replies).arg(requests);
}

QString UnprovenText(const TOutcome &outcome)
{
    if (outcome.Stage != TStage::Block)
        return TUploadTr::tr("по линии не подтвердить, что устройство выполнило запрос «%1»")
            .arg(StageName(outcome.Stage, outcome.Address));
    if (outcome.LastStage != TStage::Block || outcome.LastAddress == outcome.Address)
        return TUploadTr::tr("по линии не подтвердить запись блока %1").arg(Address(outcome.Address));
    return TUploadTr::tr("по линии не подтвердить запись блоков %1–%2")
        .arg(Address(outcome.Address), Address(outcome.LastAddress));
}

QString RetryText(int attempt, int attempts)
{
    return TUploadTr::tr("нет ответа, попытка %1 из %2").arg(attempt).arg(attempts);
}

QString StageText(const TOutcome &outcome, TLayout layout)
{
    if (!outcome.Failed())
        return QString();
    if (!outcome.Placed() && outcome.Cause != TCause::Unproven) {
        const bool blocks = WithinBlocks(outcome);
        return UnplacedRefusalStage(blocks ? QString() : StageName(outcome.Stage, outcome.Address),
                                    blocks ? QString() : StageName(outcome.LastStage, outcome.LastAddress),
                                    outcome.Address, outcome.LastAddress, outcome.Replies, outcome.Requests,
                                    layout);
    }
    switch (outcome.Stage) {
    case TStage::Enter: return EnterLoaderStage(layout);
    case TStage::Descriptor: return DescriptorStage(layout);
    case TStage::Block: return BlockStage(outcome.Address, layout);
    case TStage::Verify: return VerifyStage(layout);
    default: return QString();
    }
}

QString OutcomeText(const TOutcome &outcome, TLayout layout, TNaming naming)
{
    const QString reason = outcome.Cause == TCause::Port ? PortFailureText(outcome.Port, naming)
                           : outcome.Cause == TCause::Log ? LogFailureText(outcome.Log)
                           : outcome.Cause == TCause::Unproven ? UnprovenText(outcome)
                                                          : ErrorText(outcome.Code);
    return StageText(outcome, layout) + reason;
}

QStringList WarningTexts(const TOutcome &outcome, TNaming naming)
{
    QStringList texts;
    if (outcome.CloseFailure.Kind != TPortFailureKind::None)
        texts << PortFailureText(outcome.CloseFailure, naming);
    if (outcome.LineDuplicates)
        texts << DuplicatesText(outcome.LineReplies, outcome.LineRequests);
    if (outcome.LogLoss.Kind != TLogFailureKind::None)
        texts << LogFailureText(outcome.LogLoss);
    return texts;
}

QString StageKey(const TOutcome &outcome)
{
    if (!outcome.Failed())
        return QString();
    if (!outcome.Placed() && !WithinBlocks(outcome) && outcome.Cause != TCause::Unproven)
        return QStringLiteral("requests");
    switch (outcome.Stage) {
    case TStage::Enter: return QStringLiteral("enter");
    case TStage::Descriptor: return QStringLiteral("descriptor");
    case TStage::Block: return QStringLiteral("block");
    case TStage::Verify: return QStringLiteral("verify");
    default: return QStringLiteral("open");
    }
}
