#include "AuthCrypto.h"

#include <QCryptographicHash>
#include <zlib.h>

namespace AuthCrypto {

QByteArray PasswordHashHexa(const QString& plainPassword) {
    return QCryptographicHash::hash("salt" + plainPassword.toUtf8(), QCryptographicHash::Sha256).toHex();
}

bool LooksLikePasswordHash(const QByteArray& text) {
    if (text.size() != 64) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

QByteArray HandshakeDigest(const QByteArray& root, const QByteArray& serverNonce,
                           const QByteArray& clientNonce, const QByteArray& logonName,
                           const QByteArray& passwordHashHexa) {
    return QCryptographicHash::hash(root + serverNonce + clientNonce + logonName + passwordHashHexa,
                                    QCryptographicHash::Sha256)
        .toHex();
}

quint32 Crc32(quint32 start, const QByteArray& data) {
    return quint32(crc32(start, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size())));
}

quint32 SessionPrivateKey(const QByteArray& resultText, const QByteArray& passwordHashHexa) {
    return Crc32(Crc32(0, resultText), passwordHashHexa);
}

quint32 UrlSignature(quint32 privateKey, const QByteArray& nonce8, const QByteArray& url) {
    return Crc32(Crc32(privateKey, nonce8), url);
}

QByteArray SignatureParameter(quint32 sessionId, quint32 nonce, quint32 signature) {
    auto hex8 = [](quint32 v) { return QByteArray::number(v, 16).rightJustified(8, '0'); };
    return hex8(sessionId) + hex8(nonce) + hex8(signature);
}

} // namespace AuthCrypto
