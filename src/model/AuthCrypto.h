#pragma once
// The framework's password hash and URL signature, shared by client and server.
#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace AuthCrypto {
// Lower-case hex SHA-256 of "salt" + password: the only form a password is ever kept in.
QByteArray PasswordHashHexa(const QString& plainPassword);
bool LooksLikePasswordHash(const QByteArray& text); // 64 lower-case hex digits
// Digest sent in the second round of the handshake.
QByteArray HandshakeDigest(const QByteArray& root, const QByteArray& serverNonce,
                           const QByteArray& clientNonce, const QByteArray& logonName,
                           const QByteArray& passwordHashHexa);
// crc32(crc32(0, resultText), passwordHashHexa)
quint32 SessionPrivateKey(const QByteArray& resultText, const QByteArray& passwordHashHexa);
// crc32(crc32(privateKey, nonce8), url) with url lacking its leading '/'.
quint32 UrlSignature(quint32 privateKey, const QByteArray& nonce8, const QByteArray& url);
// hex8(session) + hex8(nonce) + hex8(signature), lower case.
QByteArray SignatureParameter(quint32 sessionId, quint32 nonce, quint32 signature);
quint32 Crc32(quint32 start, const QByteArray& data);
} // namespace AuthCrypto
