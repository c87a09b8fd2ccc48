#pragma once

// LibreOffice Writer as desktop tests start it: a profile of its own in a folder of the test, without the
// corrections made while typing (capitals at the start of a sentence, word completion, formatting as typed
// would change the text typed) and without the tip shown at the start.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace quillmark::test {

// The arguments that start Writer with a new document over a profile in `folder`, written there first; empty
// when the profile cannot be written.
inline QStringList writerArguments(const QString& folder) {
    if (!QDir().mkpath(folder + QStringLiteral("/user")))
        return {};
    QFile settings(folder + QStringLiteral("/user/registrymodifications.xcu"));
    if (!settings.open(QIODevice::WriteOnly))
        return {};
    const auto item = [](const char* path, const char* name) {
        return QByteArray("<item oor:path=\"") + path + "\"><prop oor:name=\"" + name +
               "\" oor:op=\"fuse\"><value>false</value></prop></item>\n";
    };
    const QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<oor:items "
                           "xmlns:oor=\"http://openoffice.org/2001/registry\" "
                           "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
                           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n" +
                           item("/org.openoffice.Office.Common/Misc", "ShowTipOfTheDay") +
                           item("/org.openoffice.Office.Common/AutoCorrect", "CapitalAtStartSentence") +
                           item("/org.openoffice.Office.Writer/AutoFunction/Format/ByInput", "Enable") +
                           item("/org.openoffice.Office.Writer/AutoFunction/Completion", "Enable") + "</oor:items>\n";
    if (settings.write(xml) != xml.size())
        return {};
    settings.close();
    return {QStringLiteral("--writer"), QStringLiteral("--norestore"), QStringLiteral("--nologo"),
            QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(folder).toString()};
}

} // namespace quillmark::test
