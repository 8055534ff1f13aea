# SPDX-License-Identifier: GPL-3.0-or-later
# Prints SQL that fills the patient index with a few hundred sample patients
# and a handful of alarms: due, due today, future and already filed.
alarmes_sample_sql() {
    local noms=(Martin Bernard Dubois Thomas Robert Richard Petit Durand Leroy Moreau
        Simon Laurent Lefebvre Michel Garcia David Bertrand Roux Vincent Fournier
        Morel Girard André Lefèvre Mercier Dupont Lambert Bonnet François Martinez
        "D'Artagnan" "L'Hermitte" "Le Gall" Dumont Chevalier)
    local prenoms=(Marie Jean Pierre Camille Louise Lucas Emma Hugo Chloé Léa Gabriel Manon)
    local i=0 nom prenom
    echo "INSERT INTO IndexNomPrenom (FchGnrl_IDDos, FchGnrl_NomDos, FchGnrl_Prenom, FchGnrl_Type, FchGnrl_DateNais) VALUES"
    local first=1
    for nom in "${noms[@]}"; do
        for prenom in "${prenoms[@]}"; do
            i=$((i + 1))
            local n=${nom//\'/\'\'}
            [ $first -eq 1 ] || echo ","
            first=0
            printf "('DOS-%06d', '%s', '%s', 'Dossier', DATE_SUB('2020-01-01', INTERVAL %d DAY))" \
                "$i" "$n" "$prenom" $((i * 37 % 20000))
        done
    done
    echo ";"
    cat <<'SQL'
INSERT INTO Alarmes (TextAlarme, Alarm_Date, Alarm_AlarmDate, Nom, Prenom, Alarm_IDDos, Alarm_valid) VALUES
('Contrôle tension artérielle', CURDATE() - INTERVAL 3 DAY, CURDATE() - INTERVAL 30 DAY, 'Martin', 'Marie', 'DOS-000001', NULL),
('Résultats de la prise de sang', CURDATE(), CURDATE() - INTERVAL 7 DAY, 'Dubois', 'Pierre', 'DOS-000027', NULL),
('Rappel vaccin DTP', CURDATE() - INTERVAL 1 DAY, CURDATE() - INTERVAL 90 DAY, 'D''Artagnan', 'Louise', 'DOS-000365', NULL),
('Renouvellement ordonnance', CURDATE() - INTERVAL 10 DAY, CURDATE() - INTERVAL 40 DAY, 'Petit', 'Hugo', 'DOS-000079', 1),
('Consultation de suivi', CURDATE() + INTERVAL 14 DAY, CURDATE(), 'Roux', 'Emma', 'DOS-000211', NULL),
('Échographie de contrôle', CURDATE() + INTERVAL 60 DAY, CURDATE(), 'Martin', 'Marie', 'DOS-000001', NULL);
SQL
}
