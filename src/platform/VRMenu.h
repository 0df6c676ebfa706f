// The menu controls of the menu page: numbered buttons that carry a mask
// code and a function id, and the function-number entry where the operator
// types a function's number.
//
// Both only ask: OpenMask carries the function and its mask code to the
// page, whose handler answers through `openingResult` (true when a window
// was opened or the job ran). The function-number entry finds a typed
// number's mask code among the buttons registered with it, so a number
// typed and the button of that number open the same thing; a number no
// button carries asks with mask code 0.
#pragma once

#include <QLineEdit>
#include <QMap>
#include <QPushButton>

class VRMenuButton : public QPushButton {
    Q_OBJECT
public:
    VRMenuButton(int index, int functionId, int maskCode, const QString& caption, QWidget* parent = nullptr);

    int Index() const { return index_; }
    int FunctionId() const { return functionId_; }
    int MaskCode() const { return maskCode_; }

signals:
    void OpenMask(int index, int fid, int maskCode, bool& openingResult);

private:
    int index_, functionId_, maskCode_;
};

class VRMenuFunction : public QLineEdit {
    Q_OBJECT
public:
    explicit VRMenuFunction(QWidget* parent = nullptr);

    // The buttons whose function numbers the entry knows.
    void RegistraPulsante(const VRMenuButton* button);
    // A function that has no button: typing its number opens `maskCode`.
    void RegistraFunzione(int functionId, int maskCode);
    int MaskCodeOf(int functionId) const { return codici_.value(functionId, 0); }

    // Asks for the function of that number, as if typed and confirmed.
    bool Esegui(int functionId);

    // A window of the function has closed.
    void FunctionEnded(int functionId);
    int UltimaFunzioneTerminata() const { return ultimaTerminata_; }

signals:
    void OpenMask(int fid, int maskCode, bool& openingResult);
    void Ended(int fid);

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    QMap<int, int> codici_;
    int ultimaTerminata_ = 0;
};
