#pragma once

#include "AppExport.h"
#include "core/backend/Config.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QNetworkAccessManager;

namespace ledgora {

class GoldButton;
class TextField;

// The first start with no backend settings anywhere: "Connect to a shop server". The address and
// key are checked against the server before they are saved to the settings file; then the app
// starts with them. The environment and the file remain the other ways to set them.
class LEDGORA_APP_EXPORT ConnectServerScreen : public QWidget
{
    Q_OBJECT
public:
    using Connected = std::function<void(const BackendConfig &)>;

    ConnectServerScreen(const QString &configFilePath, Connected connected,
                        QWidget *parent = nullptr);

    // Checks what was entered; on success saves it and calls the connected callback.
    void connectToServer();
    bool isChecking() const { return m_checking; }
    QString message() const;

private:
    void setChecking(bool checking);
    void showProblem(const QString &problem);

    QString m_configFilePath;
    Connected m_connected;
    QNetworkAccessManager *m_network;
    TextField *m_addressField;
    TextField *m_keyField;
    GoldButton *m_connectButton;
    QLabel *m_messageLabel;
    bool m_checking = false;
};

} // namespace ledgora
