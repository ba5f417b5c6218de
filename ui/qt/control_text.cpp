/*
 * Converts between the core's byte texts and the QString a control holds, both ways through UTF-8,
 * with CR LF line breaks shown as '\n' and written back as CR LF.
 */
#include "ui/qt/control_text.h"

#include "mining/encoding.h"

namespace morvane::ui {

QString ToControlText(std::string_view text) {
    const std::string utf8 = ShownUtf8(text);
    QString shown = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return shown;
}

Text FromControlText(const QString& text) {
    QString lines = text;
    lines.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    const QByteArray utf8 = lines.toUtf8();
    return TextFromUtf8(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

} // namespace morvane::ui
