#pragma once
// Fixed texts of three code sets: communication status codes of the serial and protocol run
// engines, the receive results a machine reacts to, and the file-system error codes a machine
// reacts to. Texts load through the current resource module.

#include <cstdint>
#include <string>

// List-item data of the machine's user-error page.
struct MESSAGECODEITEM {
    int kind = 1;  // 1 = file-system error table, 0 = receive-result table
    int code = 0;
};

// The string id for "no error", answered for every code outside a table.
inline constexpr uint32_t kNoErrorStringId = 20067;

uint32_t GetCommStatusStringId(int code);
// text := the text of GetCommStatusStringId(code).
void LoadCommStatusText(int code, std::string& text);
std::string LoadCommStatusText(int code);

uint32_t GetReceiveResultCount();               // 6
uint32_t GetReceiveResultCode(uint32_t index);  // 5000 + index, 0 past the end
uint32_t GetReceiveResultStringId(int code);

uint32_t GetFileErrorCount();               // 21
uint32_t GetFileErrorCode(uint32_t index);  // index + 1, 0 past the end
uint32_t GetFileErrorStringId(int code);

// The text of GetFileErrorStringId(code) when fileError, else of GetReceiveResultStringId(code).
std::string LoadResultText(int code, bool fileError);
