#include "EditionNames.h"

#include "TrimText.h"

namespace {

struct Edition {
    const char16_t* storedCode;
    const char16_t* displayName;
};

// No display name equals any code, so at most one row applies to a value.
constexpr Edition editionTable[] = {
    {u"轻量版QLV", u"Torvex7轻量版"}, {u"torvex7", u"Torvex7专业版"},
    {u"lsqlv", u"Torvex7零售轻量版"}, {u"lspro7", u"Torvex7零售专业版"},
    {u"torvex7max", u"Torvex7Max"},   {u"torvex7cy", u"Torvex7餐饮版"},
};

} // namespace

QString withEditionName(const QString& storedCode) {
    QString text = storedCode;
    for (const Edition& edition : editionTable) {
        if (trimBlanksAndControls(text) == QStringView(edition.storedCode))
            text = QString::fromUtf16(edition.displayName);
    }
    return text;
}
