/*
 * Keeps one process-wide Store behind a mutex: the QSettings object, opened lazily by
 * openSettings, the refusal text when the configuration folder cannot be used, and the overrides
 * of this process. Every public read or write logs its call, takes the mutex, consults the
 * overrides first when asked, and opens the store on first use. The folder getters pass a product
 * folder as the default to value(), so a stored setting or override replaces it. reload() drops
 * the store and the overrides, so the next call opens the store again under the current
 * environment.
 */
#include "Product/Settings.h"

#include "Product/Product.h"

#include <Bsc/Folders.h>
#include <Bsc/Logger.h>

#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>

#include <memory>

namespace Product {

namespace {

struct Store
{
    QMutex mutex;
    std::unique_ptr<QSettings> settings;
    // Why the store holds nothing: its folder cannot be held as text.
    QString refusal;
    // A QMap keeps its keys in order, so overriddenKeys() returns them sorted without sorting them
    // itself.
    QMap<QString, QVariant> overrides;
};

Store& store()
{
    // A function-local static is built on the first call, and C++ makes that first construction
    // safe across threads.
    static Store instance;
    return instance;
}

void recordCall(const QString& call)
{
    Bsc::Logger::writeToLog(QStringLiteral("call Product::Settings::") + call, Bsc::Logger::Debug);
}

QString describe(const QVariant& value)
{
    // Binary values go to the log as a placeholder, never as their bytes.
    if (value.type() == QVariant::ByteArray)
        return QStringLiteral("<binary>");
    return value.toString();
}

QString describe(bool flag)
{
    return flag ? QStringLiteral("true") : QStringLiteral("false");
}

// Needs the store's mutex held.
QSettings& openSettings(Store& s)
{
    if (!s.settings) {
        // Qt works out the user's configuration folder once per process; ask
        // for it again so that the store follows XDG_CONFIG_HOME as it is now.
        const QString folder = Bsc::userFolder(QStandardPaths::GenericConfigLocation, &s.refusal);
        if (folder.isEmpty()) {
            Bsc::Logger::writeToLog(QStringLiteral("No settings are read or stored: ") + s.refusal,
                                    Bsc::Logger::Error);
            // This QSettings has no file behind it; setValue sees the refusal and never writes to
            // it, and reads fall back to their defaults.
            s.settings = std::make_unique<QSettings>(QString(), QSettings::IniFormat);
            return *s.settings;
        }
        // An empty refusal is how setValue tells that the store can be written, so it is cleared
        // once a folder is found.
        s.refusal.clear();
        // The path has to be set before the QSettings below is built, so that its user-scope
        // native file lands in `folder`.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
        QString organisation = Product::get().settingsOrganisation;
        if (organisation.isEmpty())
            organisation = QString::fromLatin1(Settings::TQL_REGISTRY_COMPANYNAME);
        s.settings = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, organisation,
                                                 registryName());
    }
    return *s.settings;
}

// The product's folder `name` in a folder of the user's; empty, with the
// reason in `refusal`, when that folder cannot be held as text.
QString productFolder(QStandardPaths::StandardLocation location, const QString& name, QString* refusal)
{
    const QString folder = Bsc::userFolder(location, refusal);
    // With a registry name R and name "Output-v3", this gives folder + "/R/Output-v3".
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/%1/%2").arg(registryName(), name);
}

} // namespace

QSettings& Settings::get()
{
    Store& s = store();
    QMutexLocker lock(&s.mutex);
    // The reference stays valid after the lock is released, until reload() resets the store.
    return openSettings(s);
}

QVariant Settings::value(const QString& key, const QVariant& defaultValue, bool useOverrides)
{
    recordCall(QStringLiteral("value(%1, %2, %3)").arg(key, describe(defaultValue), describe(useOverrides)));
    Store& s = store();
    QMutexLocker lock(&s.mutex);
    if (useOverrides) {
        const auto overridden = s.overrides.constFind(key);
        if (overridden != s.overrides.constEnd())
            return *overridden;
    }
    return openSettings(s).value(key, defaultValue);
}

bool Settings::setValue(const QString& key, const QVariant& value, bool asOverride, QString* error)
{
    recordCall(QStringLiteral("setValue(%1, %2, %3)").arg(key, describe(value), describe(asOverride)));
    Store& s = store();
    QMutexLocker lock(&s.mutex);
    if (asOverride) {
        s.overrides.insert(key, value);
        return true;
    }
    QSettings& settings = openSettings(s);
    // The refusal is read only after openSettings, because opening the store is what sets or
    // clears it.
    if (s.refusal.isEmpty()) {
        settings.setValue(key, value);
        settings.sync();
        // sync() writes to the file at once; status() then reports a failure such as an access
        // error.
        if (settings.status() == QSettings::NoError)
            return true;
    }
    const QString message = s.refusal.isEmpty()
                                ? QStringLiteral("Could not write the setting %1 to %2").arg(key, settings.fileName())
                                : QStringLiteral("Could not write the setting %1: %2").arg(key, s.refusal);
    Bsc::Logger::writeToLog(message, Bsc::Logger::Error);
    if (error)
        *error = message;
    return false;
}

QStringList Settings::overriddenKeys()
{
    Store& s = store();
    QMutexLocker lock(&s.mutex);
    return s.overrides.keys();
}

bool Settings::usingProjectsCache(bool useOverrides)
{
    return value(QStringLiteral("UseProjectsCache"), true, useOverrides).toBool();
}

bool Settings::areFBOsDisabled()
{
    return value(QStringLiteral("DisableFBOs"), false, true).toBool();
}

QString Settings::fileCacheFolder(int version, bool useOverrides, QString* refusal)
{
    // The default folder is computed and `refusal` filled even when a stored value or an override
    // wins; with an unusable folder the default is empty.
    return value(QStringLiteral("FileCacheFolder"), productFolder(QStandardPaths::GenericCacheLocation,
                                                                  QStringLiteral("FileCache-v%1").arg(version), refusal),
                 useOverrides)
        .toString();
}

QString Settings::outputFolder(int kind, int version, QString* refusal)
{
    // Kinds other than ProjectOutput skip the setting and return the documents folder itself.
    if (kind != ProjectOutput)
        return Bsc::userFolder(QStandardPaths::DocumentsLocation, refusal);
    return value(QStringLiteral("OutputFolder"), productFolder(QStandardPaths::DocumentsLocation,
                                                               QStringLiteral("Output-v%1").arg(version), refusal),
                 true)
        .toString();
}

void Settings::reload()
{
    Store& s = store();
    QMutexLocker lock(&s.mutex);
    // Without the store, the next openSettings asks for the folder again and reopens.
    s.settings.reset();
    s.overrides.clear();
}

} // namespace Product
