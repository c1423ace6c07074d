// What the bind reports when one of its own steps fails (texts in code page 936, handed out
// through StoredTextToAnsi): the cloud client needs them without the console.
#pragma once

// clang-format off
inline constexpr char kMessageNoAddress[] = "获取云中心地址失败";
inline constexpr char kMessageCommunication[] = "与云中心通信异常";
inline constexpr char kMessageUnreadableReply[] = "解析数据失败";
inline constexpr char kMessageNoMachineMark[] = "获取服务器机器码失败";
// clang-format on
