/*
 * Builds a TestApp on a folder that a later instance can share, and puts its own credential and
 * preferences stores into the container before a caller can reach it.
 */
#include "support/keychain_test_app.h"

#include "features/auth/providers/auth_providers.h"
#include "features/auth/providers/auth_service.h"
#include "features/auth/providers/session_controller.h"
#include "support/await.h"
#include "support/store_overrides.h"

namespace brivanta {

// m_folder must be initialised first, since preferencesPath() reads it while m_preferences is
// being made.
KeychainTestApp::KeychainTestApp(TestBackend &backend, std::shared_ptr<QTemporaryDir> folder, std::shared_ptr<PreferencesStore> preferences)
    : m_folder(folder ? std::move(folder) : std::make_shared<QTemporaryDir>())
    , m_preferences(preferences ? std::move(preferences) : std::make_shared<SettingsPreferencesStore>(preferencesPath()))
    , m_credentials(std::make_shared<KeychainCredentialStore>())
    , m_app(std::make_unique<TestApp>(backend, TestApp::Reuse{m_folder, {}, {}}))
{
    StoreOverrides::useCredentialStore(m_app->container(), m_credentials);
    StoreOverrides::usePreferencesStore(m_app->container(), m_preferences);
}

// Members go in reverse order, so the application ends before its stores and its hold on the
// folder.
KeychainTestApp::~KeychainTestApp() = default;

QString KeychainTestApp::preferencesPath() const
{
    return m_folder->filePath(QStringLiteral("preferences.ini"));
}

QString KeychainTestApp::signIn(const QString &email)
{
    auto auth = container().read(authServiceProvider);
    // A failed login throws here, so no user is published.
    const AuthResponse response = TestSupport::await(auth->login(email, TestBackend::password));
    SessionController::publishSignedInUser(container(), response.user, false);
    return response.token;
}

void KeychainTestApp::close()
{
    m_app.reset();
}

} // namespace brivanta
