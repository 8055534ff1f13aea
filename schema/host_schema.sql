-- SPDX-License-Identifier: GPL-3.0-or-later
-- Development stand-in for the host application's tables. It declares only
-- what the alarm programs rely on: the patient index with the identifier,
-- family name and first name as its first three columns and a searchable
-- FchGnrl_NomDos, and the two record tables with server-assigned keys and
-- the columns that filing writes.

CREATE TABLE IF NOT EXISTS IndexNomPrenom (
    FchGnrl_IDDos VARCHAR(40) NOT NULL,
    FchGnrl_NomDos VARCHAR(80) NULL,
    FchGnrl_Prenom VARCHAR(80) NULL,
    FchGnrl_Type VARCHAR(16) NULL,
    FchGnrl_DateNais DATE NULL,
    PRIMARY KEY (FchGnrl_IDDos),
    KEY idx_nomdos (FchGnrl_NomDos)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS RubriquesBlobs (
    RbDate_PrimKey BIGINT NOT NULL AUTO_INCREMENT,
    RbDate_DataRub LONGBLOB NULL,
    RbDate_IDDos VARCHAR(40) NULL,
    PRIMARY KEY (RbDate_PrimKey)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS RubriquesHead (
    RbDate_PrimKey BIGINT NOT NULL AUTO_INCREMENT,
    RbDate_IDDos VARCHAR(40) NULL,
    RbDate_TypeRub INT NULL,
    RbDate_NomDate VARCHAR(128) NULL,
    RbDate_SubTypeRub VARCHAR(40) NULL,
    RbDate_Date DATETIME NULL,
    RbDate_CreateUser VARCHAR(40) NULL,
    RbDate_CreateSignUser VARCHAR(40) NULL,
    RbDate_Duree INT NULL,
    RbDate_Ref_NumDoss INT NULL,
    RbDate_RefBlobs_Primkey BIGINT NULL,
    PRIMARY KEY (RbDate_PrimKey),
    KEY idx_iddos (RbDate_IDDos)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;
