// What the bind reports when one of its own steps fails (texts in code page 936, handed out
// through StoredTextToAnsi): the cloud client needs them without the console.
#pragma once

// clang-format off
// "获取云中心地址失败"
inline constexpr char kMessageNoAddress[] = "\xBB\xF1\xC8\xA1\xD4\xC6\xD6\xD0\xD0\xC4\xB5\xD8\xD6\xB7\xCA\xA7\xB0\xDC";
// "与云中心通信异常"
inline constexpr char kMessageCommunication[] = "\xD3\xEB\xD4\xC6\xD6\xD0\xD0\xC4\xCD\xA8\xD0\xC5\xD2\xEC\xB3\xA3";
// "解析数据失败"
inline constexpr char kMessageUnreadableReply[] = "\xBD\xE2\xCE\xF6\xCA\xFD\xBE\xDD\xCA\xA7\xB0\xDC";
// "获取服务器机器码失败"
inline constexpr char kMessageNoMachineMark[] = "\xBB\xF1\xC8\xA1\xB7\xFE\xCE\xF1\xC6\xF7\xBB\xFA\xC6\xF7\xC2\xEB\xCA\xA7\xB0\xDC";
// clang-format on
