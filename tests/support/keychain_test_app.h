#pragma once

#include <memory>

#include <QTemporaryDir>

#include "core/platform/credential_store.h"
#include "core/platform/preferences_store.h"
#include "support/test_backend.h"

namespace brivanta {

//! One application instance as a terminal runs it: the desktop keychain layer
//! as its credential store and a preferences file on disk, beside the local
//! database. A second instance given the first one's folder is the same
//! terminal restarted.
class KeychainTestApp
{
public:
    //! `preferences` replaces the preferences file (a store whose writes fail, say).
    explicit KeychainTestApp(TestBackend &backend, std::shared_ptr<QTemporaryDir> folder = {}, std::shared_ptr<PreferencesStore> preferences = {});
    ~KeychainTestApp();

    ProviderContainer &container() { return m_app->container(); }
    PreferencesStore &preferences() { return *m_preferences; }
    KeychainCredentialStore &credentials() { return *m_credentials; }
    //! The folder holding the preferences file and the local database.
    std::shared_ptr<QTemporaryDir> folder() const { return m_folder; }
    QString preferencesPath() const;

    //! As TestApp::signIn; answers the token the backend issued.
    QString signIn(const QString &email);
    //! Ends the instance (the container closes the database), keeping the
    //! folder; nothing but folder() may be used afterwards.
    void close();

private:
    std::shared_ptr<QTemporaryDir> m_folder;
    std::shared_ptr<PreferencesStore> m_preferences;
    std::shared_ptr<KeychainCredentialStore> m_credentials;
    std::unique_ptr<TestApp> m_app;
};

} // namespace brivanta
