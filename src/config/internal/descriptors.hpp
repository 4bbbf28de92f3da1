/*
 * Declares one accessor per section structure, each returning a descriptor table by const
 * reference, plus configurationDesc for the whole record. The identity accessors are defined in
 * identity_config.cpp, where each builds its table once in a function-local static, so a reference
 * they return stays valid. Some tables are parts of others: the base OpenID Connect table is
 * embedded in two provider tables, so a change to it reaches both.
 */
#pragma once

#include "gcfgenv/schema.hpp"

// The descriptor table of each section structure, written once beside the
// structure, and of the whole record. They drive the INI file and its overrides,
// the location of secret settings and listings of the settings.
namespace config {

const gcfgenv::StructDesc& serverConfigDesc();
const gcfgenv::StructDesc& graphConfigDesc();
const gcfgenv::StructDesc& repoConfigDesc();
// The Authentication section; its defaults live in the initialisers of AuthConfig.
const gcfgenv::StructDesc& authConfigDesc();
// Embedded into both openIDConnectConfigDesc and identityFederationConfigDesc; its keys appear in
// both sections.
const gcfgenv::StructDesc& baseOpenIDConnectConfigDesc();
const gcfgenv::StructDesc& openIDConnectConfigDesc();
const gcfgenv::StructDesc& identityFederationConfigDesc();
// Describes KavelProductTrust subsections, which the Trust key of a package-vulnerabilities
// instance names.
const gcfgenv::StructDesc& kavelProductTrustConfigDesc();
// Each of its keys is flagged kHup together with kExperimental or kInternal.
const gcfgenv::StructDesc& packageVulnerabilitiesInstanceConfigDesc();
const gcfgenv::StructDesc& binariesConfigDesc();
const gcfgenv::StructDesc& clusterConfigDesc();
const gcfgenv::StructDesc& migrationConfigDesc();
const gcfgenv::StructDesc& builderConfigDesc();
const gcfgenv::StructDesc& localBuilderSystemDesc();
const gcfgenv::StructDesc& cacheConfigDesc();
const gcfgenv::StructDesc& apiConfigDesc();
const gcfgenv::StructDesc& httpConfigDesc();
const gcfgenv::StructDesc& httpsConfigDesc();
const gcfgenv::StructDesc& httpRedirectConfigDesc();
const gcfgenv::StructDesc& usageDataConfigDesc();
const gcfgenv::StructDesc& metricsConfigDesc();
const gcfgenv::StructDesc& aiConfigDesc();
const gcfgenv::StructDesc& tracingConfigDesc();
const gcfgenv::StructDesc& manifestConfigDesc();
const gcfgenv::StructDesc& cranConfigDesc();
const gcfgenv::StructDesc& vulnsConfigDesc();
const gcfgenv::StructDesc& distrosConfigDesc();
const gcfgenv::StructDesc& systemReqsConfigDesc();
const gcfgenv::StructDesc& biocConfigDesc();
const gcfgenv::StructDesc& pyPIConfigDesc();
const gcfgenv::StructDesc& openVSXConfigDesc();
const gcfgenv::StructDesc& gitConfigDesc();
const gcfgenv::StructDesc& sourcesConfigDesc();
const gcfgenv::StructDesc& databaseConfigDesc();
const gcfgenv::StructDesc& sqliteConfigDesc();
const gcfgenv::StructDesc& postgresConfigDesc();
const gcfgenv::StructDesc& postgresPoolConfigDesc();
const gcfgenv::StructDesc& proxyConfigDesc();
const gcfgenv::StructDesc& storageConfigDesc();
const gcfgenv::StructDesc& storageAuditConfigDesc();
const gcfgenv::StructDesc& storageAlertConfigDesc();
const gcfgenv::StructDesc& storageConfigFileDesc();
const gcfgenv::StructDesc& storageConfigS3Desc();
// The two mapping tables describe subsections named by group or role; both use the Provider-list
// rule of belongsToProvider.
const gcfgenv::StructDesc& groupToScopeMappingDesc();
const gcfgenv::StructDesc& roleToScopeMappingDesc();
const gcfgenv::StructDesc& swaggerConfigDesc();
const gcfgenv::StructDesc& priorityDesc();
const gcfgenv::StructDesc& concurrencyDesc();
const gcfgenv::StructDesc& debugConfigDesc();
const gcfgenv::StructDesc& launcherConfigDesc();
const gcfgenv::StructDesc& evictionPolicyDesc();
const gcfgenv::StructDesc& loggingConfigDesc();
const gcfgenv::StructDesc& auditLogConfigDesc();
const gcfgenv::StructDesc& bootstrapConfigDesc();
const gcfgenv::StructDesc& ledgraveConfigDesc();
const gcfgenv::StructDesc& featureFlagsConfigDesc();
const gcfgenv::StructDesc& tenancyConfigDesc();
const gcfgenv::StructDesc& packageVulnerabilitiesConfigDesc();
const gcfgenv::StructDesc& experimentalConfigDesc();
const gcfgenv::StructDesc& mailConfigDesc();
const gcfgenv::StructDesc& smtpConfigDesc();

// The sections of Configuration in declaration order.
const gcfgenv::RecordDesc& configurationDesc();

}  // namespace config
