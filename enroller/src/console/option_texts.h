// The texts of the enroller's options (help, refusals, the check's steps, the mark's removal),
// stored in code page 936 like the dialogue's; "%s" places are filled by CauseText.
#pragma once

// clang-format off
inline constexpr char kHelpText[] = "用法：%s [选项]\n不带选项时，程序在控制台询问 Kelo 账号和密码，将此服务器绑定到该账号上。\n设置从当前文件夹（产品的基础文件夹）中的 config.xml 读取。\n\n选项：\n  --account 账号 --password-file 文件\n        供脚本使用：不询问，不改变控制台颜色，结束时不暂停。密码为该文件的\n        第一行（文件为 - 时从标准输入读一行），最长 259 字节。结果行写在\n        标准输出上，失败原因写在标准错误上。\n        退出状态：0 已绑定；1 绑定失败；2 用法错误（什么也不发送）。\n  --check\n        检查绑定所需的一切（登录除外）：设置、名称解析、连接（设置了代理时\n        经由代理）和 TLS 握手，每一步一行，不发送请求。\n        另有一行说明保存的机器码是在哪台机器上生成的（复制自另一台机器的\n        机器码在下次绑定时更换）。\n        退出状态：0 全部通过；1 有一步失败。\n  --forget-mark\n        删除本机保存的机器码（Windows：注册表和每个 mark.dat；Linux：机器码\n        文件），在封装克隆镜像之前使用：每台克隆机第一次绑定时生成自己的机器码。\n        退出状态：0 已删除或本来没有；1 有的未能删除。\n  --set 名称=值\n        把设置写入当前文件夹中的 config.xml，可以给多次。名称为 cloud_center\n        （云中心的主机[:端口]）或 cloud_center_ca（受信任的证书文件）。先检查\n        所有的值，再写入；文件中的其他内容保持不变，没有该文件时新建一个。\n        不联网，不涉及机器码。\n        退出状态：0 已写入；1 无法写入文件；2 值不对（文件不变）。\n  --help     显示本说明后退出。\n  --version  显示版本后退出。\n";
// Takes the program name and ends its own line; PrintRefusal prints it below each refusal.
inline constexpr char kUsageLine[] = "用法：%s [--account 账号 --password-file 文件 | --check | --forget-mark | --set 名称=值 ... | --help | --version]\n";
// The refusals from here to the password texts have neither program name nor line end, because
// PrintRefusal adds both. This one shows the whole argument, so "--check=1" appears with its
// value.
inline constexpr char kRefusedUnknownOption[] = "未知的选项：%s";
inline constexpr char kRefusedGivenTwice[] = "选项 %s 给了两次";
inline constexpr char kRefusedMissingValue[] = "选项 %s 缺少值";
// No "%s" here: the parser passes an empty subject for this refusal and the account ones below.
inline constexpr char kRefusedAccountWithoutFile[] = "--account 需要同时给出 --password-file";
inline constexpr char kRefusedFileWithoutAccount[] = "--password-file 需要同时给出 --account";
inline constexpr char kRefusedEmptyAccount[] = "账号不能为空";
// The 259 is written out, while the parser compares with kMaxValueBytes; a new limit needs a new
// text here too.
inline constexpr char kRefusedAccountTooLong[] = "账号长于 259 字节";
inline constexpr char kRefusedAccountBadBytes[] = "账号既不是 UTF-8 也不是 GBK 编码";
// Names the second mode in the parser's table order, not the second one typed.
inline constexpr char kRefusedModesTogether[] = "选项 %s 不能与其他选项同时使用";
inline constexpr char kRefusedPasswordMissing[] = "密码文件 %s 不存在";
inline constexpr char kRefusedPasswordFolder[] = "%s 是文件夹，不是密码文件";
inline constexpr char kRefusedPasswordUnreadable[] = "无法读取密码文件 %s";
// The file comes first, then the system's reason.
inline constexpr char kRefusedPasswordUnreadableBecause[] = "无法读取密码文件 %s：%s";
inline constexpr char kRefusedPasswordEmpty[] = "密码文件 %s 的第一行为空";
inline constexpr char kRefusedPasswordTooLong[] = "密码文件 %s 的第一行长于 259 字节";
inline constexpr char kRefusedPasswordBadBytes[] = "密码文件 %s 的第一行既不是 UTF-8 也不是 GBK 编码";
inline constexpr char kStandardInput[] = "（标准输入）";
// Printed directly rather than through PrintRefusal, so it ends its own line.
inline constexpr char kWarnPasswordReadable[] = "警告：其他用户可以读取密码文件 %s：请用 chmod 600 让只有本用户能读取它\n";
// The four step names fill the first "%s" of the outcome lines below.
inline constexpr char kCheckSettings[] = "设置";
inline constexpr char kCheckResolve[] = "名称解析";
inline constexpr char kCheckConnect[] = "连接";
inline constexpr char kCheckHandshake[] = "TLS 握手";
// The detail in brackets is what the step tried, for example "cloud_center = " and the address for
// the settings step.
inline constexpr char kCheckPassed[] = "%s：通过（%s）\n";
inline constexpr char kCheckFailed[] = "%s：失败：%s\n";
// Has a place for the step name alone; PrintStep passes an empty detail with it.
inline constexpr char kCheckNotTried[] = "%s：未进行\n";
inline constexpr char kCheckTrustSystem[] = "系统的受信任证书";
// Filled first, then placed as the detail inside kCheckPassed.
inline constexpr char kCheckTrustFile[] = "证书文件 %s";
// Printed once for each place the mark was removed from.
inline constexpr char kMarkRemoved[] = "已删除机器码：%s\n";
inline constexpr char kMarkNone[] = "本机没有保存机器码。\n";
inline constexpr char kMarkNotRemoved[] = "未能删除机器码：%s\n";
inline constexpr char kMarkNextBind[] = "下次绑定时将生成新的机器码。\n";
inline constexpr char kCheckMarkNone[] = "机器码：尚未生成（第一次绑定时生成）\n";
inline constexpr char kCheckMarkThisMachine[] = "机器码：在本机生成（本机 UUID %s）\n";
inline constexpr char kCheckMarkUnrecorded[] = "机器码：没有记录生成它的机器（下次绑定时记录本机 UUID %s）\n";
// The order matters: the UUID stored with the mark comes first, this machine's second. Swapped,
// the line would name the wrong machine.
inline constexpr char kCheckMarkOtherMachine[] = "机器码：在另一台机器上生成（那台机器的 UUID 为 %s，本机为 %s）：下次绑定时将生成新的机器码\n";
inline constexpr char kCheckMarkUnknown[] = "机器码：本机没有固件 UUID，无法判断机器码是否复制自另一台机器\n";
// clang-format on
