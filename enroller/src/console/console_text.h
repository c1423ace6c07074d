// The Chinese texts of the console dialogue, stored in code page 936 (StoredTextToAnsi in
// platform/encoding.h hands them out).
#pragma once

// clang-format off
inline constexpr char kFirstOutput[] = "\n";
// 72 asterisks
inline constexpr char kBannerEdge[] = "************************************************************************\n";
// asterisk, 70 spaces, asterisk
inline constexpr char kBannerBlank[] = "*                                                                      *\n";
inline constexpr char kBannerTitle[] = "*                         Kelo-云中心绑定程序                          *\n";
// 72 asterisks, then a blank line
inline constexpr char kBannerEnd[] = "************************************************************************\n\n";
inline constexpr char kIntroduction[] = "此程序帮助您将此服务器绑定到您的Kelo账号上。\n\n";
inline constexpr char kAccountPrompt[] = "请输入您的Kelo账号：";
inline constexpr char kPasswordPrompt[] = "请输入您的密码：";
inline constexpr char kEmptyValue[] = "用户名或密码不能为空\n";
inline constexpr char kBindStarts[] = "正在执行绑定，请稍后...\n\n";
inline constexpr char kBindSucceeded[] = "成功绑定此服务器！\n";
// followed by the error message and the bracketed error code
inline constexpr char kBindFailedPrefix[] = "绑定失败：";
// clang-format on
