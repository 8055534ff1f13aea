-- SPDX-License-Identifier: GPL-3.0-or-later
-- A host's patient index of another form, as the benchmark creates it: the
-- list's order, the second column, is the family name as written
-- (FchGnrl_Nom); the search compares the same name in capitals
-- (FchGnrl_NomDos, the last column). Each has an index of its own, as a host
-- that sorts on one and searches the other would have; the first name is
-- third.

CREATE TABLE IF NOT EXISTS IndexNomPrenom (
    FchGnrl_IDDos VARCHAR(40) NOT NULL,
    FchGnrl_Nom VARCHAR(80) NULL,
    FchGnrl_Prenom VARCHAR(80) NULL,
    FchGnrl_Type VARCHAR(16) NULL,
    FchGnrl_DateNais DATE NULL,
    FchGnrl_NomDos VARCHAR(80) NULL,
    PRIMARY KEY (FchGnrl_IDDos),
    KEY idx_nom (FchGnrl_Nom),
    KEY idx_nomdos (FchGnrl_NomDos)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;
