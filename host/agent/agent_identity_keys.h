// The members of agent.json that name the agent and its keys, in one place for every reader:
//
//   "agent_id"              text, the agent's uuid (Host_ID)
//   "access_key"            text, the key this agent presents to the backup server
//   "node_access_key"       text, the key of the backup server's own node, used instead of
//                           "access_key" when the agent runs on the backup server itself
//   "on_backupd"            bool, true when the agent runs on the backup server's machine
//   "rsa_private_key_file"  text, path of the agent's RSA private key (PEM, unencrypted)
//   "backupd_host"          text, the backup server's address (WebSocket_Options)
//   "backupd_port"          integer 1 to 65535
//   "backupd_ssl"           bool, whether the backup server speaks TLS
#pragma once

namespace agent_keys {

inline constexpr const char agent_id[] = "agent_id";
inline constexpr const char access_key[] = "access_key";
inline constexpr const char node_access_key[] = "node_access_key";
inline constexpr const char on_backupd[] = "on_backupd";
inline constexpr const char rsa_private_key_file[] = "rsa_private_key_file";
inline constexpr const char backupd_host[] = "backupd_host";
inline constexpr const char backupd_port[] = "backupd_port";
inline constexpr const char backupd_ssl[] = "backupd_ssl";

}  // namespace agent_keys
