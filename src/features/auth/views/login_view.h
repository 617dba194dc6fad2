#pragma once

#include <QCoroTask>
#include <QWidget>

#include "core/providers/provider_container.h"
#include "features/auth/models/user.h"

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace brivanta {
class ProgressSpinner;

//! The sign-in page shown while nobody is signed in. A successful sign-in only
//! publishes the user: the start-up gate, which watches the user, replaces this
//! page by the user's shell. The page never navigates by itself.
class LoginView : public QWidget
{
    Q_OBJECT
public:
    explicit LoginView(ProviderContainer &container, QWidget *parent = nullptr);

    //! A sign-in request is under way.
    bool isBusy() const { return m_busy; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QFrame *buildField(QChar icon, const QString &label, QLineEdit *edit, QWidget *trailing);
    //! Validates the form, then signs in with the trimmed e-mail address and the
    //! password as typed. Does nothing while a sign-in is under way.
    void handleEmailPasswordSignIn();
    QCoro::Task<> signIn(QString email, QString password);
    //! Publishes the signed-in user after the current frame, if still shown.
    void onAuthSuccess(const AuthResponse &response);
    void showError(const QString &message);
    bool validate();
    void setFieldError(QFrame *box, QLabel *errorLabel, const QString &message);
    void setBusy(bool busy);
    void setPasswordHidden(bool hidden);
    void placeSpinner();
    void playEntrance();

    ProviderContainer &m_container;
    bool m_busy = false;
    bool m_passwordHidden = true;
    bool m_entrancePlayed = false;
    QList<QWidget *> m_entranceParts;
    QLineEdit *m_email = nullptr;
    QLineEdit *m_password = nullptr;
    QFrame *m_emailBox = nullptr;
    QFrame *m_passwordBox = nullptr;
    QLabel *m_emailError = nullptr;
    QLabel *m_passwordError = nullptr;
    QToolButton *m_eye = nullptr;
    QPushButton *m_signIn = nullptr;
    ProgressSpinner *m_spinner = nullptr;
};

} // namespace brivanta
