// The cause lines of the bind's own steps (texts in code page 936; CauseText fills their "%s"
// places with ANSI texts): what was wrong in the settings file, or in a reply that is not JSON.
#pragma once

// clang-format off
inline constexpr char kCauseSettingsMissing[] = "找不到设置文件 %s：请在产品的基础文件夹（放有 config.xml 的文件夹）中启动本程序";
inline constexpr char kCauseSettingsUnreadable[] = "无法读取设置文件 %s：请检查它是否为文件以及当前用户能否读取它";
inline constexpr char kCauseSettingsNotXml[] = "设置文件 %s 不是格式正确的 XML：请检查是否有未闭合的标记、多余的字符或错误的编码";
inline constexpr char kCauseSettingAbsent[] = "设置文件 %s 中没有 cloud_center 设置：请检查 Data 下 <var name=\"cloud_center\" value=\"主机[:端口]\"/> 的拼写";
inline constexpr char kCauseSettingEmpty[] = "设置文件 %s 中 cloud_center 的值为空：请填写云中心的主机[:端口]";
inline constexpr char kCauseAddressWithScheme[] = "设置文件 %s 中 cloud_center 的值“%s”格式不对：只写主机[:端口]，不要写“%s”";
inline constexpr char kCauseAddressMalformed[] = "设置文件 %s 中 cloud_center 的值“%s”格式不对：应为主机[:端口]，不含空白字符";
inline constexpr char kCauseAddressBadPort[] = "设置文件 %s 中 cloud_center 的值“%s”格式不对：端口应为 1 到 65535 之间的数";
inline constexpr char kCauseReplyNotJson[] = "云中心的回复（HTTP 状态 %s）不是 JSON 数据：请检查 cloud_center 是否指向云中心，以及中间的代理或网关";
// clang-format on
