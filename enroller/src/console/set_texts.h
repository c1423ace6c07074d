// The texts of --set (refusals, the values' faults, the outcome), stored in code page 936 like
// the dialogue's; "%s" places are filled by CauseText.
#pragma once

// clang-format off
inline constexpr char kRefusedSetNotNameValue[] = "--set 的值“%s”不是“名称=值”的形式";
inline constexpr char kRefusedSetUnknownName[] = "--set 不能设置“%s”：只能设置 cloud_center 和 cloud_center_ca";
inline constexpr char kRefusedSetEmptyValue[] = "--set 给 %s 的值为空";
inline constexpr char kSetAddressScheme[] = "--set cloud_center=%s 不对：只写主机[:端口]，不要写“%s”";
inline constexpr char kSetAddressMalformed[] = "--set cloud_center=%s 不对：应为主机[:端口]，不含空白字符";
inline constexpr char kSetAddressBadPort[] = "--set cloud_center=%s 不对：端口应为 1 到 65535 之间的数";
inline constexpr char kSetAuthorityMissing[] = "--set cloud_center_ca=%s 不对：证书文件 %s 不存在";
inline constexpr char kSetAuthorityFolder[] = "--set cloud_center_ca=%s 不对：%s 是文件夹，不是证书文件";
inline constexpr char kSetAuthorityEmpty[] = "--set cloud_center_ca=%s 不对：证书文件 %s 是空的";
inline constexpr char kSetAuthorityNoCertificate[] = "--set cloud_center_ca=%s 不对：证书文件 %s 中没有 PEM 格式的证书";
inline constexpr char kSetAuthorityUnreadable[] = "--set cloud_center_ca=%s 不对：无法读取证书文件 %s";
inline constexpr char kSetUnreadable[] = "无法读取设置文件 %s：%s\n";
inline constexpr char kSetUnwritable[] = "无法写入设置文件 %s：%s\n";
inline constexpr char kSetWritten[] = "已写入设置文件 %s：%s = %s\n";
// clang-format on
