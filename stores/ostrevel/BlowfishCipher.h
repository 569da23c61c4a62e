// BlowfishCipher: the published Blowfish block cipher in ECB, CBC and CFB modes (over libcrypto).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>

namespace ostrevel
{

// A refusal of the cipher; what() is the message text ("Incorrect key length", ...).
class BlowfishError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class BlowfishCipher
{
public:
    enum class Mode
    {
        ECB = 0,
        CBC = 1,
        CFB = 2,
    };

    // `key` of 1 to 56 bytes (a longer key is cut to 56; an empty one throws BlowfishError
    // "Incorrect key length"). `chain` is the initial chain block of CBC and CFB, eight bytes
    // (null: zeros); every call starts from it.
    BlowfishCipher(const std::uint8_t* key, std::size_t keyLength, const std::uint8_t* chain = nullptr);
    ~BlowfishCipher();
    BlowfishCipher(const BlowfishCipher&) = delete;
    BlowfishCipher& operator=(const BlowfishCipher&) = delete;

    // Encrypt or decrypt `length` bytes from `in` into `out` (they may be the same buffer).
    // The length must be non-zero and a multiple of 8, else BlowfishError "Incorrect buffer
    // length" is thrown and nothing is changed.
    void Encrypt(const std::uint8_t* in, std::uint8_t* out, std::size_t length, Mode mode = Mode::ECB);
    void Decrypt(const std::uint8_t* in, std::uint8_t* out, std::size_t length, Mode mode = Mode::ECB);
    void Encrypt(std::uint8_t* buffer, std::size_t length, Mode mode = Mode::ECB)
    {
        Encrypt(buffer, buffer, length, mode);
    }
    void Decrypt(std::uint8_t* buffer, std::size_t length, Mode mode = Mode::ECB)
    {
        Decrypt(buffer, buffer, length, mode);
    }

    static constexpr std::size_t kMaxKeyLength = 56;

private:
    struct Schedule;
    void EncryptBlock(std::uint8_t block[8]) const;
    void DecryptBlock(std::uint8_t block[8]) const;

    std::unique_ptr<Schedule> m_schedule; // P-array and S-boxes after the key schedule
    std::uint8_t m_chain[8];              // initial chain block
};

} // namespace ostrevel
